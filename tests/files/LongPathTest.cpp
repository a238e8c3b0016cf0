// An executable path that does not fit in the 260 characters of the
// catalogue and local-file lookups: nothing is read or written (a path
// without its directory would name files at the root), and it is logged once.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "DeviceInfoList.h"
#include "FilesFixture.h"
#include "MultiDevInfoMgr.h"
#include "Platform/ExePath.h"
#include "Platform/FileRead.h"
#include "Platform/TextConv.h"
#include "PlatformTestHooks.h"
#include "ProductCatalog.h"
#include "Settings.h"
#include "SettingsTestHooks.h"

namespace {

const char* const kCatalogue = "<plixadoc><devicegroup><devices><item productid=\"ACME K300\" name=\"ACME Big\"/>"
                               "</devices></devicegroup></plixadoc>";

std::mutex g_accessMutex;
std::vector<std::string> g_lstOpened;

void RecordOpen(const std::string& path, bool contentRead)
{
    std::lock_guard<std::mutex> lock(g_accessMutex);
    if (!contentRead)
        g_lstOpened.push_back(path);
}

class LongInstallPath : public filetest::FilesTest {
protected:
    void SetUp() override
    {
        filetest::FilesTest::SetUp();
        m_dir.WriteFile("config/PluginsConfig.xml", kCatalogue);
        ASSERT_EQ(GetProductName("ACME K300"), "acme big"); // found with a short path
        m_host.log.Clear();
    }
    void TearDown() override
    {
        platform::SetFileAccessHookForTest(nullptr);
        filetest::FilesTest::TearDown();
    }
    // The executable in an installation whose executable path has this many
    // characters in all: folders of at most 100 characters, with the
    // catalogue and userdata/ in the last.
    void ExecutableAt(size_t length)
    {
        std::string folder = m_dir.Path();
        const size_t target = length - 5; // the separator and "host" end the path
        while (folder.size() < target) {
            const size_t part = std::min<size_t>(100, target - folder.size());
            folder += std::string(part - (folder.size() + part < target ? 1 : 0), 'd');
            if (folder.size() < target)
                folder += platform::kPathSeparatorA;
        }
        const std::string relative = folder.substr(m_dir.Path().size());
#ifdef _WIN32
        if (length + 30 < 260) // the files below lie past MAX_PATH otherwise, where they cannot be made
#endif
        {
            m_dir.WriteFile(relative + "/userdata/.keep", "");
            m_dir.WriteFile(relative + "/config/PluginsConfig.xml", kCatalogue);
        }
        platform::SetExecutableFileNameForTest(platform::Utf8ToWide(folder + platform::kPathSeparatorA + "host"));
        ResetExeDirectoryCacheForTest();
        ASSERT_EQ(platform::GetExecutableFileName(100000).size(), length);
    }
    std::vector<std::string> Opened()
    {
        std::lock_guard<std::mutex> lock(g_accessMutex);
        return g_lstOpened;
    }
};

} // namespace

TEST_F(LongInstallPath, NothingIsReadOrWrittenAndItIsLoggedOnce)
{
    {
        std::lock_guard<std::mutex> lock(g_accessMutex);
        g_lstOpened.clear();
    }
    platform::SetFileAccessHookForTest(&RecordOpen);
    ExecutableAt(300);
    CDeviceInfo list;
    list.AddDevice("ACME K300", 3, 0);
    list.AddDevice("ACME Z9", 5, 0);
    EXPECT_EQ(GetProductName("ACME K300"), "acme k300");
    EXPECT_EQ(GetProductNameWithVoice("ACME K300"), "acme k300");
    EXPECT_FALSE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&list, "ACME K300", 3));
    EXPECT_TRUE(CMultiDevInfoMgr::IsDeviceChoiceNeeded(&list));
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDeviceName(), "");
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDevicePort(), -1);
    EXPECT_FALSE(CMultiDevInfoMgr::MarkCurrentDevice("ACME K300", 3));
    for (const std::string& path : Opened())
        ADD_FAILURE() << "opened " << path;
    EXPECT_EQ(LogRecordsWith("longer than 259 characters"), 1);

    // A path that fits again: the files are used, and a later failure is
    // logged again.
    ExecutableAt(200);
    EXPECT_TRUE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&list, "ACME K300", 3));
    ExecutableAt(261);
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDevicePort(), -1);
    EXPECT_EQ(LogRecordsWith("longer than 259 characters"), 2);
}

TEST_F(LongInstallPath, APathOfTwoHundredFiftyNineCharactersIsUsed)
{
#ifdef _WIN32
    GTEST_SKIP()
        << "the catalogue below such a folder lies past MAX_PATH, which Windows opens only in the \\\\?\\ form";
#endif
    ExecutableAt(259);
    EXPECT_EQ(GetProductName("ACME K300"), "acme big");
    ExecutableAt(260);
    EXPECT_EQ(GetProductName("ACME K300"), "acme k300");
}
