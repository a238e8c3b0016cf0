// The host's own pieces: the settings file and the services it offers the plug-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "DeviceMgr.h"
#include "E2eInstall.h"
#include "E2eProcess.h"
#include "HostSideServices.h"
#include "SettingsStore.h"

using namespace host;

namespace {

// A directory of this process alone (other build trees may run the same
// tests at once), removed when the program ends.
class CUnitDir {
public:
    // Creates the directory at once, so tests can write into it without any set-up of their own.
    CUnitDir()
    {
        std::random_device random;
        char suffix[32];
        // Two 32-bit values in eight hex digits each give 16 characters, which with the terminator
        // fit well within the 32 of the buffer.
        snprintf(suffix, sizeof(suffix), "%08x%08x", random(), random());
        m_strPath = ::testing::TempDir() + "dmp-host-unit-" + suffix + "/";
        std::filesystem::create_directories(m_strPath);
    }
    ~CUnitDir()
    {
        // The error_code form does not throw on a failed removal; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(m_strPath, ec);
    }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

std::string TempPath(const std::string& name)
{
    // Created on the first call and destroyed at program exit, so all tests share one directory
    // and must use different file names.
    static const CUnitDir dir;
    return dir.Path() + name;
}

std::string Slurp(const std::string& path)
{
    // Paths are UTF-8 here, and u8path keeps them intact on Windows. Binary mode returns the bytes
    // as stored, without translating line ends.
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory where nothing can be created.
std::string UnwritableDirectory()
{
#ifdef _WIN32
    // Below a file.
    const std::string file = TempPath("plain-file");
    // The temporary stream closes at the end of this statement, so the file exists before its name
    // is used as a parent directory.
    std::ofstream(file) << "a file\n";
    return file + "\\dmp-host-unit";
#else
    // /proc refuses new files even for root.
    return "/proc/dmp-host-unit";
#endif
}

// A device on which every write fails for want of space; empty when the
// system has none.
std::string FullDevice()
{
#ifdef _WIN32
    // The empty result tells the caller to skip its check.
    return e2e::RunningUnderWine() ? "Z:\\dev\\full" : std::string(); // Linux's, through drive Z:
#else
    return "/dev/full";
#endif
}

constexpr char kSep = e2e::kSep;

} // namespace

TEST(SettingsStore, MissingFileIsEmptyAndWritesCreateIt)
{
    const std::string path = TempPath("new-settings.ini");
    // The directory lives as long as the process, so a repeated run of the test would otherwise
    // find its own old file. Removing a file that is not there is no error.
    std::filesystem::remove(path);
    CSettingsStore store;
    std::string error;
    ASSERT_TRUE(store.Load(path, error)) << error;
    std::wstring value;
    EXPECT_FALSE(store.Get(L"system", L"devicename", value));
    ASSERT_TRUE(store.Set(L"system", L"devicename", L"A1010"));
    EXPECT_NE(Slurp(path).find("[system]\ndevicename=A1010\n"), std::string::npos) << Slurp(path);

    // A second store has nothing in memory, so what it returns must have come from the file.
    CSettingsStore again;
    ASSERT_TRUE(again.Load(path, error)) << error;
    ASSERT_TRUE(again.Get(L"system", L"devicename", value));
    EXPECT_EQ(value, L"A1010");
}

TEST(SettingsStore, KeepsNonAsciiTextAndDropsLineBreaks)
{
    const std::string path = TempPath("text-settings.ini");
    std::filesystem::remove(path);
    CSettingsStore store;
    std::string error;
    ASSERT_TRUE(store.Load(path, error));
    ASSERT_TRUE(store.Set(L"system", L"devicename", L"Mod\u00e9m"));
    // A raw line break would split the entry in two, and its second half would be a line without
    // an equals sign, which Load refuses. It is stored as a space instead.
    ASSERT_TRUE(store.Set(L"system", L"other", L"two\nlines"));
    CSettingsStore again;
    ASSERT_TRUE(again.Load(path, error)) << error;
    std::wstring value;
    ASSERT_TRUE(again.Get(L"system", L"devicename", value));
    EXPECT_EQ(value, L"Mod\u00e9m");
    ASSERT_TRUE(again.Get(L"system", L"other", value));
    EXPECT_EQ(value, L"two lines");
}

// A settings text that Load must refuse; pszName also becomes the file name, so it has to be
// unique and usable as one.
struct BadSettings {
    const char* pszName;
    const char* pszText;
    const char* pszMessage;
};

std::ostream& operator<<(std::ostream& os, const BadSettings& c)
{
    return os << c.pszName;
}

class SettingsRefusal : public ::testing::TestWithParam<BadSettings> {};

TEST_P(SettingsRefusal, NamesTheLine)
{
    const std::string path = TempPath(std::string(GetParam().pszName) + ".ini");
    {
        // The block closes the stream, so the text is on disk before Load opens the file.
        std::ofstream out(path, std::ios::binary);
        out << GetParam().pszText;
    }
    CSettingsStore store;
    std::string error;
    EXPECT_FALSE(store.Load(path, error));
    EXPECT_NE(error.find(GetParam().pszMessage), std::string::npos) << error;
}

// Each message starts at the line number, which counts from one: a fault on the first line gives
// ":1:", one after a valid section line gives ":2:".
INSTANTIATE_TEST_SUITE_P(Cases, SettingsRefusal,
                         ::testing::Values(BadSettings{"KeyBeforeSection", "a=b\n", ":1: a key before any [section]"},
                                           BadSettings{"NoEquals", "[s]\nab\n", ":2: expected key=value"},
                                           BadSettings{"OpenSection", "[s\n", ":1: a section is written [name]"},
                                           BadSettings{"BadUtf8", "[s]\nk=\xff\xfe\n", ":2: not valid UTF-8"}),
                         [](const ::testing::TestParamInfo<BadSettings>& info) { return info.param.pszName; });

TEST(SettingsStore, WriteFailureIsReportedAndTheValueKept)
{
    CSettingsStore store;
    std::string error;
    // Load succeeds although the directory cannot exist, because a missing file counts as empty
    // settings. The trouble shows first when something has to be written.
    ASSERT_TRUE(store.Load(UnwritableDirectory() + kSep + "settings.ini", error));
    EXPECT_FALSE(store.CheckWritable(error));
    EXPECT_FALSE(store.Set(L"system", L"devicename", L"X"));
    EXPECT_NE(store.WriteError().find("cannot write the settings file"), std::string::npos);
    std::wstring value;
    // Set returned false, yet the new value is in memory: the result tells of the write to disk,
    // not of the assignment.
    EXPECT_TRUE(store.Get(L"system", L"devicename", value));
}

TEST(SystemSettingService, GetValueCutsToTheCapacityAndRefusesNulls)
{
    const std::string path = TempPath("service-settings.ini");
    std::filesystem::remove(path);
    CSettingsStore store;
    std::string error;
    ASSERT_TRUE(store.Load(path, error));
    CSystemSettingService service(store);
    EXPECT_TRUE(service.SetValue(L"system", L"devicename", L"abcdef", 1));
    // The buffer is filled with x, so a terminator that was not written cannot be hidden by a zero
    // already there.
    wchar_t buffer[4] = {L'x', L'x', L'x', L'x'};
    // A capacity of 4 includes the terminator: of the six characters "abcdef" three fit, and the
    // return value is the number copied, not the full length.
    EXPECT_EQ(service.GetValue(L"system", L"devicename", buffer, 4, 1), 3);
    EXPECT_EQ(std::wstring(buffer), L"abc");
    wchar_t big[64];
    EXPECT_EQ(service.GetValue(L"system", L"devicename", big, 64, 0), 6);
    EXPECT_EQ(service.GetValue(L"system", L"missing", big, 64, 1), 0);
    // big still holds "abcdef" from the call before, so this shows that a missing key clears the
    // buffer.
    EXPECT_EQ(big[0], L'\0');
    // A null section, a null buffer and a capacity of zero must all give zero and not be
    // dereferenced.
    EXPECT_EQ(service.GetValue(nullptr, L"devicename", big, 64, 1), 0);
    EXPECT_EQ(service.GetValue(L"system", L"devicename", nullptr, 64, 1), 0);
    EXPECT_EQ(service.GetValue(L"system", L"devicename", big, 0, 1), 0);
    EXPECT_FALSE(service.SetValue(L"system", nullptr, L"v", 1));
}

TEST(PluginHost, AnswersTheThreeServicesByIdAndNumber)
{
    CSettingsStore store;
    std::string error;
    ASSERT_TRUE(store.Load(TempPath("host-settings.ini"), error));
    CLogService log;
    CNotifyService notify;
    CSystemSettingService settings(store);
    CPluginHost pluginHost(log, notify, settings);
    IBaseInterface* out = reinterpret_cast<IBaseInterface*>(0x1);
    EXPECT_TRUE(pluginHost.QueryPluginInterface(kLogServiceId, kLogServiceNumber, &out));
    // dynamic_cast asks the object for its real type, so a service handed out under the wrong id
    // would give null here.
    EXPECT_NE(dynamic_cast<ILogService*>(out), nullptr);
    EXPECT_TRUE(pluginHost.QueryPluginInterface("c986a689-a5f6-4215-84bd-39ba626f1f57", kNotifyServiceNumber, &out));
    EXPECT_NE(dynamic_cast<INotifyService*>(out), nullptr);
    EXPECT_TRUE(pluginHost.QueryPluginInterface(kSettingServiceId, kSettingServiceNumber, &out));
    EXPECT_NE(dynamic_cast<ISystemSettingService*>(out), nullptr);
    // A wrong number, an unknown id, a plug-in id without a plug-in: nothing.
    EXPECT_FALSE(pluginHost.QueryPluginInterface(kLogServiceId, 2, &out));
    // out held the settings service after the last success; null shows that a refusal resets it
    // and leaves no stale pointer.
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(pluginHost.QueryPluginInterface("nobody", 1, &out));
    EXPECT_FALSE(pluginHost.QueryPluginInterface(kDeviceMgrPluginId, 1, &out));
    EXPECT_FALSE(pluginHost.QueryPluginInterface(nullptr, 1, &out));
    EXPECT_FALSE(pluginHost.QueryPluginInterface(kLogServiceId, 1, nullptr));
}

TEST(NotifyService, HandsNoticesToTheHandler)
{
    CNotifyService notify;
    // Having no handler is a normal state, and Notify still reports success.
    EXPECT_TRUE(notify.Notify("target", 35, 0, 0)); // no handler: nothing happens
    std::string target;
    int code = 0;
    // The handler captures local variables by reference, so it must not be called after this test
    // returns.
    notify.SetHandler([&](const std::string& t, int c) {
        target = t;
        code = c;
    });
    EXPECT_TRUE(notify.Notify("D754AE84-535F-4c18-85F8-F154CFE34DDF", 35, 0, 0));
    EXPECT_EQ(target, "D754AE84-535F-4c18-85F8-F154CFE34DDF");
    EXPECT_EQ(code, 35);
    // Building a std::string from a null pointer is undefined, so Notify has to replace a null
    // target before it calls the handler.
    EXPECT_TRUE(notify.Notify(nullptr, 33, 0, 0));
    EXPECT_EQ(target, "");
}

TEST(LogService, WritesRecordsAndReportsAFullDevice)
{
    const std::string path = TempPath("log.txt");
    std::filesystem::remove(path);
    {
        // The log object ends with this block, before the file is read back.
        CLogService log;
        std::string error;
        ASSERT_TRUE(log.Open(path, error)) << error;
        log.Write(4, "CDeviceMgrImpl", "DeviceMgrPlugin\\DeviceMgrImpl", 12, "hello");
        // Null names and text are written as empty fields, which leaves the two spaces in the
        // expected "L1  :0 ".
        log.Write(1, nullptr, nullptr, 0, nullptr);
        EXPECT_TRUE(log.WriteError().empty());
    }
    const std::string text = Slurp(path);
    EXPECT_NE(text.find("L4 CDeviceMgrImpl DeviceMgrPlugin\\DeviceMgrImpl:12 hello\n"), std::string::npos) << text;
    EXPECT_NE(text.find("L1  :0 \n"), std::string::npos) << text;

    // The skip stands after the checks on an ordinary file, so those run on every system.
    if (FullDevice().empty())
        GTEST_SKIP() << "Windows has no always-full device to write the log to";
    CLogService full;
    std::string error;
    // Opening the device itself works and writing fails, so Open has to try a write to report
    // this.
    EXPECT_FALSE(full.Open(FullDevice(), error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
}

// Names outside ASCII reach the files (on Windows narrow names are in the
// ANSI code page, so a UTF-8 name given to the narrow calls would miss).
TEST(HostFiles, SettingsAndLogInADirectoryWithANonAsciiName)
{
    // The test does not create this directory. The store calls come first, so it must exist
    // through them by the time the log is opened in it.
    const std::string dir = TempPath("Mod\xc3\xa9m \xe2\x82\xac");
    const std::string settingsPath = dir + kSep + "settings.ini";
    const std::string logPath = dir + kSep + "host.log";
    {
        CSettingsStore store;
        std::string error;
        ASSERT_TRUE(store.Load(settingsPath, error)) << error;
        ASSERT_TRUE(store.CheckWritable(error)) << error;
        ASSERT_TRUE(store.Set(L"system", L"devicename", L"A1010"));
        // The first Set creates the file and this one meets an existing file, which is a separate
        // case when a file is replaced as a whole.
        ASSERT_TRUE(store.Set(L"system", L"devicename", L"A3030")); // replaces the file that exists
        CLogService log;
        ASSERT_TRUE(log.Open(logPath, error)) << error;
        log.Write(4, "m", "f", 1, "record");
    }
    EXPECT_NE(Slurp(settingsPath).find("devicename=A3030\n"), std::string::npos) << Slurp(settingsPath);
    EXPECT_NE(Slurp(logPath).find("record"), std::string::npos);
    const auto entries = std::distance(std::filesystem::directory_iterator(std::filesystem::u8path(dir)),
                                       std::filesystem::directory_iterator());
    // The two are settings.ini and host.log.
    EXPECT_EQ(entries, 2); // no temporary file left beside them
    CSettingsStore again;
    std::string error;
    ASSERT_TRUE(again.Load(settingsPath, error)) << error;
    std::wstring value;
    ASSERT_TRUE(again.Get(L"system", L"devicename", value));
    EXPECT_EQ(value, L"A3030");
}
