// The USB registry lookup on the real registry: instance keys under
// HKLM\SYSTEM\CurrentControlSet\Enum\USB and driver keys under the class
// tree, created for each test with made-up hardware ids and a made-up class.
#include <cstdio>
#include <optional>
#include <string>

#include "HandleCount.h"
#include "UsbRegistry.h"
#include "Win32Fixtures.h"

using namespace wintest;

namespace {

const std::wstring kUsb = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
const std::wstring kClass = L"SYSTEM\\CurrentControlSet\\Control\\Class";

// What Add writes for one device. An empty optional means that the value is not created at all,
// which the lookup treats differently from an empty string.
struct Instance {
    std::wstring name = L"7&1A2B&0&0004";
    std::optional<std::wstring> friendlyName;
    std::optional<std::wstring> description;
    std::optional<std::wstring> driverNumber = std::wstring(L"0001"); // nullopt: no Driver value
    std::optional<std::wstring> controlFile = std::wstring(L"\\Device\\AcmeCtl0001");
};

// The USB instances and driver keys of one test: a hardware id of its own
// ("VID_ACE1&PID_<unique>") under Enum\USB and a class key of its own.
class UsbRegistryWinTest : public ::testing::Test {
protected:
    // The counts are taken before the test creates any key, so TearDown can compare against a
    // clean start. The class key is only named here; ClassTree registers it when the first driver
    // key is needed.
    void SetUp() override
    {
        m_strClass = GuidText(NewGuid());
        m_nKeysBefore = OpenFixtureKeys();
        m_nHandlesBefore = ProcessHandleCount();
    }
    void TearDown() override
    {
        // Every key the lookup opened is closed again.
        EXPECT_EQ(ProcessHandleCount(), m_nHandlesBefore);
        m_lstTrees.clear();
        EXPECT_EQ(OpenFixtureKeys(), m_nKeysBefore);
    }

    // A hardware id of the test; its tree is removed at the end of the test.
    std::wstring NewHardwareId()
    {
        // The unique suffix keeps the id apart from real devices and other tests. The tree is
        // registered before Add creates keys below it, so they are removed even when the test
        // fails.
        const std::wstring id = L"VID_ACE1&PID_" + UniqueSuffix();
        m_lstTrees.emplace_back(std::make_unique<ScopedRegistryTree>(HKEY_LOCAL_MACHINE, kUsb + L"\\" + id));
        return id;
    }
    void ClassTree()
    {
        // The instances of a test share one class key, so it is registered once. Whoever clears
        // m_lstTrees must also reset m_bClassTree; otherwise the next Add would create a class key
        // that no entry removes.
        if (!m_bClassTree) {
            m_lstTrees.emplace_back(
                std::make_unique<ScopedRegistryTree>(HKEY_LOCAL_MACHINE, kClass + L"\\" + m_strClass));
            m_bClassTree = true;
        }
    }

    // Builds the two linked parts that the lookup follows. The instance key holds the names and a
    // Driver value such as "<class>\0001"; the key of that path under the class tree holds the
    // control file name. Without a driver number neither the Driver value nor the software key is
    // made, and controlFile has no effect.
    void Add(const std::wstring& hardwareId, const Instance& instance)
    {
        ScopedKey key = ScopedKey::Create(HKEY_LOCAL_MACHINE, kUsb + L"\\" + hardwareId + L"\\" + instance.name);
        if (instance.friendlyName)
            key.SetString(L"FriendlyName", *instance.friendlyName);
        if (instance.description)
            key.SetString(L"DeviceDesc", *instance.description);
        if (instance.driverNumber) {
            ClassTree();
            const std::wstring driver = m_strClass + L"\\" + *instance.driverNumber;
            key.SetString(L"Driver", driver);
            ScopedKey software = ScopedKey::Create(HKEY_LOCAL_MACHINE, kClass + L"\\" + driver);
            if (instance.controlFile)
                software.SetString(L"QCDeviceControlFile", *instance.controlFile);
        }
    }
    // Opens the software key that Add made, for tests that change or delete its values afterwards.
    ScopedKey SoftwareKey(const std::wstring& driverNumber)
    {
        return ScopedKey::Open(HKEY_LOCAL_MACHINE, kClass + L"\\" + m_strClass + L"\\" + driverNumber, KEY_ALL_ACCESS);
    }

    // The number serves as both the end of the instance name and the driver number, so instances
    // with different numbers under one hardware id share neither key.
    static Instance Named(const std::wstring& friendly, const std::wstring& number, const std::wstring& control)
    {
        Instance instance;
        instance.name = L"7&1A2B&0&" + number;
        instance.friendlyName = friendly;
        instance.driverNumber = number;
        instance.controlFile = control;
        return instance;
    }

    struct Result {
        int found;
        std::wstring output;
    };
    static Result Find(const wchar_t* needle, const wchar_t* initial = L"")
    {
        // The buffer is filled beforehand so that a test can tell an output left untouched
        // ("keep") from one that was set to empty. Copying one character less than the capacity
        // leaves the last zero in place.
        wchar_t output[kControlFileNameChars] = {};
        wcsncpy(output, initial, kControlFileNameChars - 1);
        const int found = FindControlFileName(needle, output);
        return {found, output};
    }

    std::wstring m_strClass;
    bool m_bClassTree = false;
    std::vector<std::unique_ptr<ScopedRegistryTree>> m_lstTrees;
    int m_nKeysBefore = 0;
    long m_nHandlesBefore = 0;
};

// The handle count of the fixture sees an open key.
TEST_F(UsbRegistryWinTest, HandleCountSeesAnOpenKey)
{
    ASSERT_GT(m_nHandlesBefore, 0);
    ScopedKey key = ScopedKey::Open(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet");
    ASSERT_TRUE(key);
    // Without this check the comparison in TearDown could pass with a count that never changes.
    // The key closes at the end of the body, before TearDown compares.
    EXPECT_EQ(ProcessHandleCount(), m_nHandlesBefore + 1);
}

DWORD WINAPI ReturnAtOnce(void*)
{
    return 0;
}

// The count without events and semaphores still sees keys, files and
// threads, and none of the events and semaphores.
TEST_F(UsbRegistryWinTest, HandleCountWithoutWaitObjectsSeesKeysFilesAndThreadsOnly)
{
    const long before = ProcessHandleCountWithoutWaitObjects();
    ASSERT_GT(before, 0);
    const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE semaphore = ::CreateSemaphoreW(nullptr, 0, 2, nullptr);
    EXPECT_EQ(ProcessHandleCountWithoutWaitObjects(), before);
    EXPECT_EQ(ProcessHandleCount(), m_nHandlesBefore + 2);

    ScopedKey key = ScopedKey::Open(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet");
    ASSERT_TRUE(key);
    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const HANDLE file = ::CreateFileW(self, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE thread = ::CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(ProcessHandleCountWithoutWaitObjects(), before + 3);

    ::WaitForSingleObject(thread, INFINITE);
    for (HANDLE handle : {thread, file, event, semaphore})
        ::CloseHandle(handle);
    key.Reset();
    EXPECT_EQ(ProcessHandleCountWithoutWaitObjects(), before);
}

TEST_F(UsbRegistryWinTest, FriendlyNameMatchesExactlyAndGivesTheLastComponent)
{
    Add(NewHardwareId(), Named(L"Acme A1010 Network Adapter", L"0001", L"\\Device\\AcmeCtl0001"));
    const Result result = Find(L"Acme A1010 Network Adapter");
    EXPECT_EQ(result.found, 1);
    EXPECT_EQ(result.output, L"AcmeCtl0001");
    // One trailing space is enough to prevent a match.
    EXPECT_EQ(Find(L"Acme A1010 Network Adapter ").found, 0);
}

TEST_F(UsbRegistryWinTest, NameMatchingTable)
{
    struct Case {
        const char* what;
        std::optional<std::wstring> friendlyName;
        std::optional<std::wstring> description;
        const wchar_t* needle;
        int expected;
    };
    // A friendly name, when present, must equal the needle and alone decides; the description is
    // searched for the needle only when there is none. An empty needle therefore matches any
    // description, but only an empty friendly name.
    const Case cases[] = {
        {"case differs", std::wstring(L"Acme Adapter"), std::nullopt, L"acme adapter", 0},
        {"friendly name is only a prefix", std::wstring(L"Acme Adapter #2"), std::nullopt, L"Acme Adapter", 0},
        {"description substring without friendly name", std::nullopt, std::wstring(L"Big Acme Adapter X"),
         L"Acme Adapter", 1},
        {"description ignored when a friendly name differs", std::wstring(L"Other"), std::wstring(L"Acme Adapter"),
         L"Acme Adapter", 0},
        {"description substring is case-sensitive", std::nullopt, std::wstring(L"Big acme adapter"), L"Acme Adapter",
         0},
        {"neither name", std::nullopt, std::nullopt, L"Acme Adapter", 0},
        {"empty needle, description only", std::nullopt, std::wstring(L"Anything"), L"", 1},
        {"empty needle, non-empty friendly name", std::wstring(L"Anything"), std::nullopt, L"", 0},
        {"empty needle, empty friendly name", std::wstring(L""), std::nullopt, L"", 1},
    };
    for (const Case& c : cases) {
        // An instance left from an earlier case could match first and hide the result of this one.
        // The flag goes back with the trees so that Add registers the class key again.
        m_lstTrees.clear(); // each case alone in the USB tree
        m_bClassTree = false;
        Instance instance;
        instance.friendlyName = c.friendlyName;
        instance.description = c.description;
        Add(NewHardwareId(), instance);
        const Result result = Find(c.needle);
        EXPECT_EQ(result.found, c.expected) << c.what;
        if (c.expected)
            EXPECT_EQ(result.output, L"AcmeCtl0001") << c.what;
    }
}

TEST_F(UsbRegistryWinTest, MissingControlFileValueDoesNotEndTheSearch)
{
    const std::wstring id = NewHardwareId();
    Add(id, Named(L"Acme Adapter", L"0001", L"ignored"));
    // Add has written the value, so it is deleted again: the software key remains, but without a
    // control file name. The matching second instance must then supply the result.
    EXPECT_EQ(::RegDeleteValueW(SoftwareKey(L"0001").Get(), L"QCDeviceControlFile"), ERROR_SUCCESS);
    Add(id, Named(L"Acme Adapter", L"0002", L"\\Device\\Second"));
    EXPECT_EQ(Find(L"Acme Adapter").output, L"Second");
}

TEST_F(UsbRegistryWinTest, MissingSoftwareKeyDoesNotEndTheSearch)
{
    const std::wstring id = NewHardwareId();
    Instance orphan = Named(L"Acme Adapter", L"0001", L"\\Device\\First");
    Add(id, orphan);
    // The Driver value of the first instance stays and now names a key that does not exist.
    EXPECT_EQ(::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kClass + L"\\" + m_strClass + L"\\0001").c_str()), ERROR_SUCCESS);
    Add(id, Named(L"Acme Adapter", L"0002", L"\\Device\\Second"));
    EXPECT_EQ(Find(L"Acme Adapter").output, L"Second");
}

TEST_F(UsbRegistryWinTest, FirstMatchInEnumerationOrderWins)
{
    const std::wstring first = NewHardwareId();
    const std::wstring second = NewHardwareId();
    Add(first, Named(L"Acme Adapter", L"0001", L"\\Device\\First"));
    Add(first, Named(L"Acme Adapter", L"0002", L"\\Device\\Second"));
    Add(second, Named(L"Acme Adapter", L"0003", L"\\Device\\Third"));

    // The order the registry enumerates the two hardware ids in.
    ScopedKey usb = ScopedKey::Open(HKEY_LOCAL_MACHINE, kUsb);
    ASSERT_TRUE(usb);
    std::vector<std::wstring> order;
    // The order is observed, not assumed, because the ids contain unique suffixes. RegEnumKeyExW
    // overwrites length with the size of the name, so it is set again in each round; 256
    // characters hold the longest key name, 255, and its terminator.
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        if (::RegEnumKeyExW(usb.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (name == first || name == second)
            order.push_back(name);
    }
    usb.Reset();
    ASSERT_EQ(order.size(), 2u);
    // "Second" is expected in neither order, since it follows "First" under the same hardware id.
    EXPECT_EQ(Find(L"Acme Adapter").output, order[0] == first ? L"First" : L"Third");
}

TEST_F(UsbRegistryWinTest, ControlFileValueShapes)
{
    struct Case {
        const wchar_t* value;
        const wchar_t* expected;
    };
    // The output is the text after the last backslash. A trailing backslash gives an empty name,
    // which replaces "keep"; a value without a backslash writes nothing, yet the instance still
    // counts as found.
    const Case cases[] = {
        {L"\\Device\\AcmeCtl7", L"AcmeCtl7"},
        {L"\\\\.\\A\\B\\Name", L"Name"},
        {L"\\Device\\", L""},
        {L"NoBackslash", L"keep"}, // output left untouched
        {L"", L"keep"},
    };
    const std::wstring id = NewHardwareId();
    Add(id, Named(L"Acme Adapter", L"0001", L"x"));
    ScopedKey software = SoftwareKey(L"0001");
    for (const Case& c : cases) {
        software.SetString(L"QCDeviceControlFile", c.value);
        const Result result = Find(L"Acme Adapter", L"keep");
        EXPECT_EQ(result.found, 1) << "value " << testing::PrintToString(std::wstring(c.value));
        EXPECT_EQ(result.output, c.expected);
    }
}

TEST_F(UsbRegistryWinTest, ValueTextEndsAtItsFirstZeroOrAtTheEndOfTheData)
{
    const std::wstring id = NewHardwareId();
    Add(id, Named(L"Acme Adapter", L"0001", L"x"));
    ScopedKey software = SoftwareKey(L"0001");
    const wchar_t unterminated[] = L"\\Device\\NoZero";
    // sizeof counts the terminator, so subtracting one wchar_t stores the 14 characters as 28
    // bytes without a zero. The reader must end the text by the size of the data.
    software.SetBytes(L"QCDeviceControlFile", REG_SZ, unterminated, sizeof(unterminated) - sizeof(wchar_t));
    EXPECT_EQ(Find(L"Acme Adapter").output, L"NoZero");
    const wchar_t embedded[] = L"\\Device\\Cut\0\\After";
    // Stores the whole array, including the text behind the inner zero, which must not appear in
    // the result.
    software.SetBytes(L"QCDeviceControlFile", REG_SZ, embedded, sizeof(embedded));
    EXPECT_EQ(Find(L"Acme Adapter").output, L"Cut");

    // A friendly name stored without terminator still compares whole.
    ScopedKey instance = ScopedKey::Open(HKEY_LOCAL_MACHINE, kUsb + L"\\" + id + L"\\7&1A2B&0&0001", KEY_ALL_ACCESS);
    const wchar_t name[] = L"Acme Adapter";
    instance.SetBytes(L"FriendlyName", REG_SZ, name, sizeof(name) - sizeof(wchar_t));
    EXPECT_EQ(Find(L"Acme Adapter").found, 1);
}

TEST_F(UsbRegistryWinTest, ValuesLargerThanTheReadCapacityCountAsAbsent)
{
    // Read with a capacity of 0x3FFF bytes: 8,190 characters and the
    // terminator fit, 8,191 do not.
    struct Case {
        size_t friendlyChars;
        int expected; // the description names the needle; a friendly name that is read differs from it
    };
    // The capacity is 16,383 bytes. 8,190 characters with terminator take 16,382 and are read, so
    // the differing friendly name rules the instance out. 8,191 take 16,384, the name counts as
    // absent, and the description matches instead.
    const Case cases[] = {{8190, 0}, {8191, 1}, {20000, 1}};
    for (const Case& c : cases) {
        m_lstTrees.clear();
        m_bClassTree = false;
        Instance instance;
        instance.friendlyName = std::wstring(c.friendlyChars, L'F');
        instance.description = L"Acme Adapter (description)";
        Add(NewHardwareId(), instance);
        EXPECT_EQ(Find(L"Acme Adapter").found, c.expected) << c.friendlyChars << " characters";
    }
}

TEST_F(UsbRegistryWinTest, ControlFileNameLongerThanTheOutputIsSkipped)
{
    const std::wstring id = NewHardwareId();
    // A name of kControlFileNameChars characters leaves no room for the terminator, so the search
    // goes on to the second instance. Its name is one character shorter and fills the output
    // exactly; nothing is cut.
    Add(id, Named(L"Acme Adapter", L"0001", L"\\Device\\" + std::wstring(kControlFileNameChars, L'N')));
    Add(id, Named(L"Acme Adapter", L"0002", L"\\Device\\" + std::wstring(kControlFileNameChars - 1, L'M')));
    const Result result = Find(L"Acme Adapter");
    EXPECT_EQ(result.found, 1);
    EXPECT_EQ(result.output, std::wstring(kControlFileNameChars - 1, L'M'));
}

TEST_F(UsbRegistryWinTest, MissingDriverValueIsReportedOnStandardOutput)
{
    const std::wstring id = NewHardwareId();
    Instance instance = Named(L"Acme Adapter", L"0001", L"\\Device\\First");
    // The instance matches by name but has no Driver value, so the lookup reports it and goes on
    // to the next.
    instance.driverNumber.reset();
    Add(id, instance);
    Add(id, Named(L"Acme Adapter", L"0002", L"\\Device\\Second"));
    testing::internal::CaptureStdout();
    const Result result = Find(L"Acme Adapter");
    // Text still held in the stdio buffer has to reach the capture before it is read.
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result.output, L"Second");
    // ERROR_FILE_NOT_FOUND (2) from the registry.
    EXPECT_EQ(out, "Error: cannot get device software key, retCode 2\n");
}

TEST_F(UsbRegistryWinTest, NoMatchingInstance)
{
    Add(NewHardwareId(), Named(L"Acme Adapter", L"0001", L"\\Device\\First"));
    const Result result = Find(L"Zenith Adapter", L"keep");
    EXPECT_EQ(result.found, 0);
    // Without a match the caller's buffer keeps its old content, so only the return value tells
    // whether a name was found.
    EXPECT_EQ(result.output, L"keep");
}

} // namespace
