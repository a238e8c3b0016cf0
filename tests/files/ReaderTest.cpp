// The readers of the installation's files take regular files only, never
// wait on a FIFO or device, and refuse files above 4 MiB with a log record.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>

#include "DeviceInfoList.h"
#include "FilesFixture.h"
#include "HostDeviceFile.h"
#include "MultiDevInfoMgr.h"
#include "Platform/Clock.h"
#include "Platform/FileRead.h"
#include "Platform/TextConv.h"
#include "PlatformTestHooks.h"
#include "ProductCatalog.h"
#include "Settings.h"
#include "TestFileOs.h"

namespace fs = std::filesystem;

namespace {

// The limit the readers state, written out.
constexpr size_t kLimit = 4194304;

// A file padded with a comment to exactly size bytes.
std::string Padded(const std::string& body, const std::string& open, const std::string& close, size_t size)
{
    return body + open + std::string(size - body.size() - open.size() - close.size(), 'x') + close;
}

const std::string kCatalogue = "<plixadoc><devicegroup><devices><item productid=\"ACME K300\" name=\"ACME Big\"/>"
                               "</devices><devicewithvoice><item name=\"acme big\"/></devicewithvoice></devicegroup>"
                               "</plixadoc>";

// One reader: the file it reads, the body of a good file, and a lookup that
// answers what the reader made of the file.
struct Reader {
    const char* label;
    const char* file;
    std::string body;
    const char* commentOpen;
    const char* commentClose;
    std::function<std::string()> lookup;
    std::string readAnswer;     // with the good file
    std::string fallbackAnswer; // when the file is not used
    bool needsCatalogue;        // the SysSetting.xml lookup reads the catalogue first
    bool logs = true;           // a refusal is logged (the plug-in's readers)
};

// Parameters print as their labels.
void PrintTo(const Reader& value, std::ostream* os)
{
    *os << value.label;
}

const Reader kReaders[] = {
    {"RunInfo", "RunInfo.ini", "[customize]\nsimtype=Big SIM\n", ";", "\n",
     [] { return platform::WideToUtf8(ReadCustomize(L"simtype")); }, "Big SIM", "", false},
    {"Catalogue", "config/PluginsConfig.xml", kCatalogue, "<!--", "-->", [] { return GetProductName("ACME K300"); },
     "acme big", "acme k300", false},
    {"SysSetting", "SysSetting.xml", "<plixadoc><system><servicevoice>1</servicevoice></system></plixadoc>", "<!--",
     "-->", [] { return GetProductNameWithVoice("ACME K300"); }, "acme bigv1", "acme big", true},
    {"LocalDeviceFile", "userdata/localdeviceinfo.xml",
     "<localdevice><item name=\"a\" id=\"ACME K300\" port=\"7\">1</item></localdevice>", "<!--", "-->",
     [] {
         CDeviceInfo list;
         list.AddDevice("ACME K300", 7, 0);
         list.AddDevice("ACME Z9", 8, 0);
         return std::to_string(CMultiDevInfoMgr::ReadCurrentDevicePort()) + " " +
                CMultiDevInfoMgr::ReadCurrentDeviceName() + " " +
                (CMultiDevInfoMgr::IsDeviceChoiceNeeded(&list) ? "ask" : "known");
     },
     "7 acme k300 ask", "-1  ask", false},
    {"HostRememberedDevices", "userdata/localdeviceinfo.xml",
     "<localdevice><item name=\"a\" id=\"ACME K300\" port=\"7\">1</item></localdevice>\n", "<!--", "-->",
     [] { return std::to_string(host::ReadCurrentPortFromFile(CMultiDevInfoMgr::LocalDeviceFilePath())); }, "7", "0",
     false, false},
};

class InstallFileReaders : public filetest::FilesTest,
                           public ::testing::WithParamInterface<std::tuple<Reader, std::string>> {};

TEST_P(InstallFileReaders, UseRegularFilesUpToTheLimitOnly)
{
    const Reader& reader = std::get<0>(GetParam());
    const std::string kind = std::get<1>(GetParam());
    if (reader.needsCatalogue)
        m_dir.WriteFile("config/PluginsConfig.xml", kCatalogue);
    const std::string path = m_dir.Path() + Native(reader.file);
    fs::create_directories(Path(reader.file).parent_path());
    std::string refusal;
    if (kind == "Fifo" || kind == "DevZero") {
#ifdef _WIN32
        GTEST_SKIP() << "no FIFOs and no /dev/zero on Windows";
#endif
        if (kind == "Fifo")
            ASSERT_TRUE(testsupport::MakeFifo(path));
        else
            fs::create_symlink("/dev/zero", Path(reader.file));
        refusal = ": not a regular file, not read";
    } else if (kind == "AboveTheLimit") {
        m_dir.WriteFile(reader.file, Padded(reader.body, reader.commentOpen, reader.commentClose, kLimit + 1));
        refusal = ": larger than 4194304 bytes, not read";
    } else {
        m_dir.WriteFile(reader.file, Padded(reader.body, reader.commentOpen, reader.commentClose, kLimit));
    }
    // A reader that waited on the FIFO or read /dev/zero would never get here.
    const std::string answer = reader.lookup();
    if (refusal.empty()) {
        EXPECT_EQ(answer, reader.readAnswer);
        EXPECT_EQ(LogRecordsWith(path), 0);
    } else {
        EXPECT_EQ(answer, reader.fallbackAnswer);
        EXPECT_GE(LogRecordsWith(path + refusal), reader.logs ? 1 : 0);
        for (const auto& record : m_host.log.Records())
            EXPECT_EQ(record.level, 1) << record.message;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, InstallFileReaders,
                         ::testing::Combine(::testing::ValuesIn(kReaders),
                                            ::testing::Values(std::string("Fifo"), std::string("DevZero"),
                                                              std::string("AboveTheLimit"), std::string("AtTheLimit"))),
                         [](const ::testing::TestParamInfo<std::tuple<Reader, std::string>>& info) {
                             return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param);
                         });

} // namespace

namespace {

std::mutex g_readsMutex;
std::string g_strCountedPath;
int g_nReads = 0;
int g_nOpens = 0;

void CountAccess(const std::string& path, bool contentRead)
{
    std::lock_guard<std::mutex> lock(g_readsMutex);
    if (path == g_strCountedPath)
        ++(contentRead ? g_nReads : g_nOpens);
}

class CountedReads : public filetest::FilesTest {
protected:
    void Count(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(g_readsMutex);
        g_strCountedPath = path;
        g_nReads = g_nOpens = 0;
        platform::SetFileAccessHookForTest(&CountAccess);
    }
    int Reads()
    {
        std::lock_guard<std::mutex> lock(g_readsMutex);
        return g_nReads;
    }
    void TearDown() override
    {
        platform::SetFileAccessHookForTest(nullptr);
        platform::SetClock(nullptr);
        filetest::FilesTest::TearDown();
    }
};

} // namespace

TEST_F(CountedReads, RunInfoIsReadOnceWhileItIsUnchanged)
{
    m_dir.WriteFile("RunInfo.ini", "[customize]\nsimtype=Big SIM\nimsi_detach=y\n");
    // The platform clock stands 10 s after the file's last change, as it
    // would at any lookup of a run some time after the installation.
    const int64_t realNowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    platform::VirtualClock clock(realNowMs + 10000);
    platform::SetClock(&clock);
    Count(m_dir.Path() + "RunInfo.ini");
    const wchar_t* keys[] = {
        L"simtype", L"uimtype", L"devicetype", L"imsi_detach", L"gprs_detach",      L"operator",   L"sub",
        L"simtype", L"uimtype", L"devicetype", L"simtype",     L"otksl_auto_check", L"imsi_detach"};
    for (const wchar_t* key : keys)
        ReadCustomize(key);
    EXPECT_EQ(ReadCustomize(L"simtype"), L"Big SIM");
    EXPECT_EQ(Reads(), 1);
    // Another size: read again at once.
    m_dir.WriteFile("RunInfo.ini", "[customize]\nsimtype=Other SIM\n");
    EXPECT_EQ(ReadCustomize(L"simtype"), L"Other SIM");
    EXPECT_EQ(ReadCustomize(L"imsi_detach"), L"");
    EXPECT_EQ(Reads(), 2);
}

TEST_F(CountedReads, AFileChangedJustBeforeItWasReadIsReadAgain)
{
    // By the real clock the file changed a moment ago: a change within the
    // same step of the file system's clock could not be told from it.
    m_dir.WriteFile("RunInfo.ini", "[customize]\nsimtype=Big SIM\n");
    Count(m_dir.Path() + "RunInfo.ini");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadCustomize(L"simtype"), L"Big SIM");
    EXPECT_EQ(Reads(), 3);
}

// The host reads back the port that the plug-in marked, whatever the length
// of the catalogue name the plug-in wrote beside it (the file itself is
// limited, its lines are not).
class HostDeviceFileRead : public filetest::FilesTest {};

TEST_F(HostDeviceFileRead, TheHostReadsThePortThePluginMarkedBesideALongName)
{
    for (const size_t length : {size_t(10), size_t(4095), size_t(4096), size_t(100000)}) {
        const std::string name(length, 'n');
        m_dir.WriteFile("config/PluginsConfig.xml", "<plixadoc><devicegroup><devices><item productid=\"ACME K300\" "
                                                    "name=\"" +
                                                        name + "\"/></devices></devicegroup></plixadoc>");
        CDeviceInfo list;
        list.AddDevice("ACME Z9", 3, 0);
        list.AddDevice("ACME K300", 8, 0);
        ASSERT_TRUE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&list, "ACME K300", 8)) << length;
        ASSERT_NE(m_dir.ReadFile("userdata/localdeviceinfo.xml").find(name), std::string::npos) << length;
        EXPECT_EQ(host::ReadCurrentPortFromFile(CMultiDevInfoMgr::LocalDeviceFilePath()), 8) << length;
    }
}
