// What the plug-in says about a detection module it cannot use and about
// installation files it does not find: one record each, at level 1, with the
// path it tried, through the host's log or, without a host, the trace file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceMgrPluginImpl.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "HostServices.h"
#include "TestOs.h"

using namespace testsupport;

namespace {

const std::string kDetectDevFile = std::string("DetectDev") + kModuleSuffix;
#ifdef _WIN32
const std::string kSep = "\\";
#else
const std::string kSep = "/";
#endif

// Everything an installation holds besides the detection module.
void WriteInstallationFiles(FakeInstallDir& dir)
{
    dir.WriteFile("RunInfo.ini", "[customize]\n");
    dir.WriteFile("config/PluginsConfig.xml", "<plixadoc/>\n");
    dir.WriteFile("SysSetting.xml", "<plixadoc/>\n");
    std::filesystem::create_directories(std::filesystem::u8path(dir.Path() + "userdata"));
}

std::vector<std::string> SetupRecords(FakeHost& host)
{
    std::vector<std::string> messages;
    for (const LogRecord& record : host.log.Records()) {
        if (record.file == "DeviceMgrPlugin\\InstallationCheck") {
            EXPECT_EQ(record.level, 1) << record.message;
            EXPECT_EQ(record.module, "CDeviceMgrImpl");
            messages.push_back(record.message);
        }
    }
    return messages;
}

// Creates the plug-in with the host, asks for both interfaces twice and
// releases it.
void RunPlugin(IPluginHost* host)
{
    IBasePlugin* plugin = CDeviceMgrPluginImpl::Create();
    ASSERT_NE(plugin, nullptr);
    plugin->SetHost(host);
    for (int round = 0; round < 2; ++round) {
        IBaseInterface* out = nullptr;
        EXPECT_TRUE(plugin->GetInterface(1, &out));
        EXPECT_TRUE(plugin->GetInterface(2, &out));
    }
    plugin->Release();
    SetModuleHost(nullptr);
}

std::string ReadTrace()
{
    std::ifstream in("./morvekmts_trace_0.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(InstallationReport, CompleteInstallationSaysNothing)
{
    FakeDetectDev fake;
    SetFakeDetectDev(&fake);
    FakeInstallDir dir(true);
    WriteInstallationFiles(dir);
    FakeHost host;
    RunPlugin(&host);
    EXPECT_EQ(SetupRecords(host), std::vector<std::string>{});
    SetFakeDetectDev(nullptr);
}

TEST(InstallationReport, EachMissingPieceIsReportedOnceWithItsPath)
{
    FakeInstallDir dir(false);
    FakeHost host;
    RunPlugin(&host);
    const std::vector<std::string> messages = SetupRecords(host);
    ASSERT_EQ(messages.size(), 5u);
    // The loader's own reason follows the path.
    const std::string module = "cannot load the detection module " + dir.Path() + kDetectDevFile + ": ";
    EXPECT_EQ(messages[0].compare(0, module.size(), module), 0) << messages[0];
    EXPECT_GT(messages[0].size(), module.size()) << "no reason given";
    EXPECT_EQ(messages[1], "no RunInfo.ini at " + dir.Path() + "RunInfo.ini: every setting takes its default");
    EXPECT_EQ(messages[2], "no product catalogue at " + dir.Path() + "config" + kSep +
                               "PluginsConfig.xml: devices are named by their ids");
    EXPECT_EQ(messages[3], "no SysSetting.xml at " + dir.Path() + "SysSetting.xml: the voice service counts as off");
    EXPECT_EQ(messages[4], "no userdata directory at " + dir.Path() + "userdata: the device choice is not remembered");
}

TEST(InstallationReport, UnusableModulesSayWhy)
{
    struct Case {
        const char* pszName;
        std::string strSource; // copied in as the detection module; empty: the fake's module with no object
        std::string strExpected;
    };
    const Case cases[] = {
        {"not a module", "", "cannot load the detection module "},
        {"no factory", NativePath(DMP_TEST_NOEXPORT_PATH), " does not export DetectDevInstance"},
        {"factory throws", NativePath(DMP_TEST_THROWING_PATH), " failed while it was set up"},
    };
    for (const Case& c : cases) {
        FakeInstallDir dir(false);
        WriteInstallationFiles(dir);
        if (c.strSource.empty())
            dir.WriteFile(kDetectDevFile, "not a module at all");
        else
            std::filesystem::copy_file(std::filesystem::u8path(c.strSource),
                                       std::filesystem::u8path(dir.Path() + kDetectDevFile));
        FakeHost host;
        RunPlugin(&host);
        const std::vector<std::string> messages = SetupRecords(host);
        ASSERT_EQ(messages.size(), 1u) << c.pszName;
        EXPECT_NE(messages[0].find(dir.Path() + kDetectDevFile), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(c.strExpected), std::string::npos) << messages[0];
    }
    // A module whose factory gives no object.
    SetFakeDetectDev(nullptr);
    FakeInstallDir dir(true);
    WriteInstallationFiles(dir);
    FakeHost host;
    RunPlugin(&host);
    EXPECT_EQ(SetupRecords(host), std::vector<std::string>{"the detection module " + dir.Path() + kDetectDevFile +
                                                           " gave no detection object"});
}

TEST(InstallationReport, WithoutAHostTheTraceFileGetsItOnce)
{
    FakeInstallDir dir(false);
    WriteInstallationFiles(dir);
    RunPlugin(nullptr);
    // The trace file is shared by every test of the directory: look for this
    // installation's path only.
    const std::string trace = ReadTrace();
    EXPECT_EQ(CountOf(trace, "cannot load the detection module " + dir.Path() + kDetectDevFile), 1u) << trace;
    EXPECT_EQ(CountOf(trace, dir.Path() + "RunInfo.ini"), 0u);
}
