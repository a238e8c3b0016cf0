/*
 * Checks FindControlFileName, which turns an adapter's name into the name of its control device,
 * against an emulated registry. A test first writes device instances with Add, then runs the
 * lookup and compares the returned count and the text in the buffer. Each instance spans two
 * trees: its names and a Driver value lie under the USB key, and that value leads to a class key
 * holding the control file. Tests that try several setups in turn clear the registry between them,
 * and some also check that no key stays open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "EmuDeviceDbFixture.h"
#include "UsbRegistry.h"

using testsupport::EmuDeviceDbTest;

namespace {

const std::wstring kUsb = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
const std::wstring kClass = L"SYSTEM\\CurrentControlSet\\Control\\Class";

// One emulated USB device. An empty optional means that the value is left out of the registry,
// which differs from an empty string. By default the device has a driver and a control file but
// neither name, so a test must set the one it searches for.
struct Instance {
    std::wstring hardwareId = L"VID_1234&PID_0001&MI_04";
    std::wstring name = L"6&1&0&0004";
    std::optional<std::wstring> friendlyName;
    std::optional<std::wstring> description;
    std::optional<std::wstring> driver = std::wstring(L"{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001");
    std::optional<std::wstring> controlFile = std::wstring(L"\\Device\\QCMWWAN0001");
};

void Add(const Instance& instance)
{
    const std::wstring key = kUsb + L"\\" + instance.hardwareId + L"\\" + instance.name;
    emuos::CreateRegKey(key);
    if (instance.friendlyName)
        emuos::SetRegString(key, L"FriendlyName", *instance.friendlyName);
    if (instance.description)
        emuos::SetRegString(key, L"DeviceDesc", *instance.description);
    // The control file is stored in the driver's class key, so without a driver there is no place
    // for it and controlFile is ignored.
    if (instance.driver) {
        emuos::SetRegString(key, L"Driver", *instance.driver);
        emuos::CreateRegKey(kClass + L"\\" + *instance.driver);
        if (instance.controlFile)
            emuos::SetRegString(kClass + L"\\" + *instance.driver, L"QCDeviceControlFile", *instance.controlFile);
    }
}

// The number goes into both the instance name and the driver key, so devices with different
// numbers do not overwrite each other. "0002" gives the instance 6&1&0&0002 and a class key ending
// in \0002.
Instance Named(const std::wstring& friendly, const std::wstring& driverNumber, const std::wstring& control)
{
    Instance instance;
    instance.name = L"6&1&0&" + driverNumber;
    instance.friendlyName = friendly;
    instance.driver = L"{4D36E972-E325-11CE-BFC1-08002BE10318}\\" + driverNumber;
    instance.controlFile = control;
    return instance;
}

struct Result {
    int found;
    std::wstring output;
};

Result Find(const wchar_t* needle)
{
    // Zeroed, so a lookup that writes nothing gives an empty output string.
    wchar_t output[kControlFileNameChars] = {};
    const int found = FindControlFileName(needle, output);
    return {found, output};
}

class UsbRegistryTest : public EmuDeviceDbTest {};

TEST_F(UsbRegistryTest, FriendlyNameMatchesExactlyAndGivesTheLastComponent)
{
    Add(Named(L"Modem Adapter", L"0001", L"\\Device\\QCMWWAN0001"));
    const Result result = Find(L"Modem Adapter");
    EXPECT_EQ(result.found, 1);
    EXPECT_EQ(result.output, L"QCMWWAN0001");
}

TEST_F(UsbRegistryTest, NameMatchingTable)
{
    struct Case {
        const char* what;
        std::optional<std::wstring> friendlyName;
        std::optional<std::wstring> description;
        const wchar_t* needle;
        int expected;
    };
    // A friendly name, when there is one, must equal the needle exactly, and the description is
    // then not consulted. Without one, the needle may stand anywhere in the description. An empty
    // needle is therefore found in any description but equals only an empty friendly name.
    const Case cases[] = {
        {"case differs", std::wstring(L"Modem Adapter"), std::nullopt, L"modem adapter", 0},
        {"friendly name is only a prefix", std::wstring(L"Modem Adapter #2"), std::nullopt, L"Modem Adapter", 0},
        {"description substring without friendly name", std::nullopt, std::wstring(L"Sim Modem Adapter X"),
         L"Modem Adapter", 1},
        {"description ignored when a friendly name differs", std::wstring(L"Other"), std::wstring(L"Modem Adapter"),
         L"Modem Adapter", 0},
        {"description substring is case-sensitive", std::nullopt, std::wstring(L"Sim modem adapter"), L"Modem Adapter",
         0},
        {"neither name", std::nullopt, std::nullopt, L"Modem Adapter", 0},
        {"empty needle, description only", std::nullopt, std::wstring(L"Anything"), L"", 1},
        {"empty needle, non-empty friendly name", std::wstring(L"Anything"), std::nullopt, L"", 0},
        {"empty needle, empty friendly name", std::wstring(L""), std::nullopt, L"", 1},
    };
    for (const Case& c : cases) {
        // The cases share one key and Add writes only the values that are set, so a friendly name
        // from the case before would otherwise remain.
        emuos::Clear();
        Instance instance;
        instance.friendlyName = c.friendlyName;
        instance.description = c.description;
        Add(instance);
        EXPECT_EQ(Find(c.needle).found, c.expected) << c.what;
        EXPECT_EQ(emuos::GetCounters().openKeys, 0) << c.what;
    }
}

TEST_F(UsbRegistryTest, MissingControlFileValueDoesNotEndTheSearch)
{
    Add(Named(L"Modem Adapter", L"0001", L"ignored"));
    // The class key itself stays and just its value goes, so the first device matches by name but
    // yields no control file.
    emuos::DeleteRegValue(kClass + L"\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001", L"QCDeviceControlFile");
    Add(Named(L"Modem Adapter", L"0002", L"\\Device\\Second"));
    EXPECT_EQ(Find(L"Modem Adapter").output, L"Second");
}

TEST_F(UsbRegistryTest, FirstMatchWinsAcrossInstancesAndHardwareIds)
{
    Add(Named(L"Modem Adapter", L"0001", L"\\Device\\First"));
    Add(Named(L"Modem Adapter", L"0002", L"\\Device\\Second"));
    Instance other = Named(L"Modem Adapter", L"0003", L"\\Device\\Third");
    // Puts the third match under a different hardware id, so the search would have to leave the
    // first id's key to reach it.
    other.hardwareId = L"VID_9999&PID_0002";
    Add(other);
    EXPECT_EQ(Find(L"Modem Adapter").output, L"First");
}

TEST_F(UsbRegistryTest, ControlFileValueShapes)
{
    struct Case {
        const wchar_t* value;
        const wchar_t* expected;
    };
    // The result is what follows the last backslash. A value that ends in one gives an empty
    // string, while a value without one writes nothing, yet both count as found.
    const Case cases[] = {
        {L"\\Device\\QCMWWAN7", L"QCMWWAN7"},
        {L"\\\\.\\A\\B\\Name", L"Name"},
        {L"\\Device\\", L""},
        {L"NoBackslash", L"keep"}, // output left untouched
        {L"", L"keep"},
    };
    for (const Case& c : cases) {
        emuos::Clear();
        Add(Named(L"Modem Adapter", L"0001", c.value));
        // The filler tells an untouched buffer from one that received an empty string.
        wchar_t output[kControlFileNameChars] = L"keep";
        EXPECT_EQ(FindControlFileName(L"Modem Adapter", output), 1) << c.value;
        EXPECT_EQ(std::wstring(output), c.expected) << c.value;
    }
}

TEST_F(UsbRegistryTest, MissingDriverValueIsReportedOnStandardOutput)
{
    Instance instance = Named(L"Modem Adapter", L"0001", L"\\Device\\X");
    // The name still matches, so the lookup gets as far as asking for the driver. Code 2 in the
    // expected message is the system's "file not found".
    instance.driver.reset();
    Add(instance);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Find(L"Modem Adapter").found, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: cannot get device software key, retCode 2\n");
}

TEST_F(UsbRegistryTest, MissingSoftwareKeyOrTreeIsAMiss)
{
    Instance instance = Named(L"Modem Adapter", L"0001", L"\\Device\\X");
    Add(instance);
    // The instance's Driver value remains and now names a key that does not exist.
    emuos::DeleteRegKey(kClass + L"\\" + *instance.driver);
    EXPECT_EQ(Find(L"Modem Adapter").found, 0);

    emuos::Clear();
    EXPECT_EQ(Find(L"Modem Adapter").found, 0); // no Enum\USB key at all

    // The full device is back in place, so the miss below comes from the injected fault alone.
    Add(instance);
    emuos::EmuFaults faults;
    faults.failOpenUsbRoot = true;
    emuos::SetFaults(faults);
    EXPECT_EQ(Find(L"Modem Adapter").found, 0);
}

TEST_F(UsbRegistryTest, NullArgumentsFindNothing)
{
    // A matching device exists, so each 0 is due to the null argument.
    Add(Named(L"Modem Adapter", L"0001", L"\\Device\\X"));
    wchar_t output[kControlFileNameChars] = {};
    EXPECT_EQ(FindControlFileName(nullptr, output), 0);
    EXPECT_EQ(FindControlFileName(L"Modem Adapter", nullptr), 0);
}

TEST_F(UsbRegistryTest, ValueTooLargeForItsBufferCountsAsAbsent)
{
    // A friendly name beyond 8,191 characters is absent: the description decides.
    const std::wstring huge(9000, L'M');
    Instance instance = Named(huge, L"0001", L"\\Device\\ByDescription");
    instance.description = L"Sim Modem Adapter";
    Add(instance);
    // Even the exact text finds nothing, since the oversized name is not compared and the
    // description does not contain it.
    EXPECT_EQ(Find(huge.c_str()).found, 0);
    EXPECT_EQ(Find(L"Modem Adapter").output, L"ByDescription");

    // The largest friendly name that fits is still compared.
    emuos::Clear();
    const std::wstring fits(8190, L'F');
    Add(Named(fits, L"0001", L"\\Device\\Fits"));
    EXPECT_EQ(Find(fits.c_str()).output, L"Fits");

    // A control-file value too large for the buffer is a miss.
    emuos::Clear();
    // The prefix makes this 9,008 characters. The friendly name matches, so the value's size is
    // what causes the miss.
    Add(Named(L"Modem Adapter", L"0001", L"\\Device\\" + std::wstring(9000, L'c')));
    EXPECT_EQ(Find(L"Modem Adapter").found, 0);
}

TEST_F(UsbRegistryTest, ControlFileNameLongerThanTheCallersBufferIsSkipped)
{
    Add(Named(L"Modem Adapter", L"0001", L"\\Device\\" + std::wstring(300, L'n')));
    // The 8 extra characters would show a write past the size that the function expects.
    wchar_t output[kControlFileNameChars + 8];
    std::wmemset(output, L'#', kControlFileNameChars + 8);
    EXPECT_EQ(FindControlFileName(L"Modem Adapter", output), 0);
    for (wchar_t c : output)
        EXPECT_EQ(c, L'#'); // nothing written

    // 255 characters fit exactly; the next instance is used when the first is too long.
    Add(Named(L"Modem Adapter", L"0002", L"\\Device\\" + std::wstring(255, L'k')));
    EXPECT_EQ(Find(L"Modem Adapter").output, std::wstring(255, L'k'));
}

TEST_F(UsbRegistryTest, KeyPathsThatDoNotFitAreSkipped)
{
    Instance longId = Named(L"Modem Adapter", L"0001", L"\\Device\\LongId");
    longId.hardwareId = std::wstring(240, L'H'); // "...\USB\" + 240 > 255
    Add(longId);
    Instance longInstance = Named(L"Modem Adapter", L"0002", L"\\Device\\LongInstance");
    longInstance.hardwareId = L"VID_1&PID_2";
    // Here the hardware id's path still fits, at 33 + 1 + 11 = 45 characters. Adding the instance
    // name makes 45 + 1 + 230 = 276, so the path becomes too long one level further down than in
    // the first device.
    longInstance.name = std::wstring(230, L'I');
    Add(longInstance);
    Add(Named(L"Modem Adapter", L"0003", L"\\Device\\Short"));
    EXPECT_EQ(Find(L"Modem Adapter").output, L"Short");
}

TEST_F(UsbRegistryTest, TextWithoutTerminatorEndsAtTheData)
{
    Instance instance = Named(L"Modem Adapter", L"0001", L"unused");
    Add(instance);
    const std::wstring text = L"\\Device\\Raw";
    // Holds the 11 characters of the text and no terminator, so a reader that relied on finding
    // one would run past the data.
    std::vector<uint8_t> bytes(text.size() * sizeof(wchar_t));
    std::memcpy(bytes.data(), text.data(), bytes.size());
    // Replaces the control file that Add wrote; the friendly name gets the same treatment below,
    // so both the comparison and the extraction meet unterminated text.
    emuos::SetRegValue(kClass + L"\\" + *instance.driver, L"QCDeviceControlFile", emuos::kRegSz, bytes);
    const std::wstring name = L"Modem Adapter";
    std::vector<uint8_t> nameBytes(name.size() * sizeof(wchar_t));
    std::memcpy(nameBytes.data(), name.data(), nameBytes.size());
    emuos::SetRegValue(kUsb + L"\\" + instance.hardwareId + L"\\" + instance.name, L"FriendlyName", emuos::kRegSz,
                       nameBytes);
    EXPECT_EQ(Find(L"Modem Adapter").output, L"Raw");
}

TEST_F(UsbRegistryTest, EveryKeyIsClosedOnEveryPath)
{
    Add(Named(L"Other", L"0001", L"\\Device\\A"));
    Add(Named(L"Modem Adapter", L"0002", L"\\Device\\B"));
    Instance noDriver = Named(L"Modem Adapter", L"0003", L"x");
    noDriver.driver.reset();
    noDriver.hardwareId = L"VID_0&PID_0";
    Add(noDriver);
    // A lookup that reaches the device without a driver prints an error, which the capture keeps
    // out of the test's own output.
    testing::internal::CaptureStdout();
    // The needles cover a hit on either named device, a full search without a hit, and an empty
    // needle that equals none of the friendly names.
    for (const wchar_t* needle : {L"Modem Adapter", L"Other", L"none", L""}) {
        emuos::ResetTotals();
        Find(needle);
        EXPECT_EQ(emuos::GetCounters().openKeys, 0);
        // Shows that the lookup did open keys, so the zero above means they were closed again.
        EXPECT_GT(emuos::GetCounters().keysOpened, 0);
    }
    testing::internal::GetCapturedStdout();
}

TEST_F(UsbRegistryTest, ModemDescriptionGivesItsControlFile)
{
    emuos::EmuModemDesc desc;
    desc.adapterName = L"Described Adapter";
    const emuos::EmuModemInfo info = emuos::AddModem(desc);
    EXPECT_EQ(Find(L"Described Adapter").output, info.controlFileName);

    desc.adapterName = L"Description Only";
    // The name is now stored as the description, so this modem is found by the substring route.
    desc.adapterNameIsFriendlyName = false;
    const emuos::EmuModemInfo second = emuos::AddModem(desc);
    EXPECT_EQ(Find(L"Description Only").output, second.controlFileName);

    // The second modem is not removed, so the miss does not come from an empty registry.
    emuos::RemoveModem(info.modemId);
    EXPECT_EQ(Find(L"Described Adapter").found, 0);
}

} // namespace
