// A shared installation on Windows runs from the user's own copy of it,
// under %LOCALAPPDATA%\devmgr-host\installations\: the plug-in's userdata is
// the user's, the installation stays as it was to the byte, the copy follows
// the installation, the arguments and exit codes pass through, and a second
// run at once is refused. Each test has a LOCALAPPDATA of its own.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "E2eInstall.h"
#include "E2eProcess.h"
#include "FileText.h"
#include "HostFileHold.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

using testsupport::Put;
using testsupport::Slurp;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Every file under dir with its bytes, and every directory.
std::map<std::string, std::string> Snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).u8string();
        files[name] = entry.is_directory() ? std::string("(directory)") : Slurp(entry.path());
    }
    return files;
}

// The scenario of two modems without a remembered one: no device is chosen
// (and the run ends at its limit) unless a local device file names port 8.
const char* const kFollowScenario = R"({
  "name": "two-modems-follow",
  "description": "two modems; the local device file of an earlier run decides",
  "modems": [{"deviceId": "A1010", "port": 7}, {"deviceId": "A3030", "port": 8}],
  "timeline": [{"after": 100, "plug": [7, 8]}],
  "script": ["wait ready", "quit"],
  "timeoutMs": 20000,
  "expect": {"ready": true, "port": 8}
}
)";

class SharedView : public ::testing::Test {
protected:
    SharedView()
    {
        std::random_device random;
        char suffix[16];
        snprintf(suffix, sizeof(suffix), "%08x", random());
        // Short names: the copy's paths, the installation's escaped in them,
        // stay within the system's 260 characters.
        m_root = ::testing::TempDir() + "dmp-sv-" + suffix + "\\";
        m_install = m_root + "i\\";
        fs::create_directories(m_install);
        LayOutInstallation(m_install);
        Put(m_install + "devmgr-host-shared", "shared by its users\n");
        Put(m_install + "userdata\\README", "the installation's own\n");
        Put(m_root + "follow.json", kFollowScenario);
        m_strOld.resize(32768);
        const DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", &m_strOld[0], static_cast<DWORD>(m_strOld.size()));
        m_strOld.resize(n < m_strOld.size() ? n : 0);
        SetEnvironmentVariableA("LOCALAPPDATA", (m_root + "l").c_str());
    }
    ~SharedView() override
    {
        SetEnvironmentVariableA("LOCALAPPDATA", m_strOld.empty() ? nullptr : m_strOld.c_str());
        std::error_code ec;
        if (!HasFailure())
            fs::remove_all(m_root, ec);
        else
            fprintf(stderr, "e2e: the failed test's files are kept in %s\n", m_root.c_str());
    }

    // Runs the host of the installation (or the one named) with settings and
    // log of the test's own (unless told not to) and the arguments given.
    RunResult Run(const std::vector<std::string>& args, const std::string& host = std::string(),
                  bool defaultFiles = true) const
    {
        std::vector<std::string> all;
        if (defaultFiles)
            all = {"--settings", m_root + "home\\settings.ini", "--log", m_root + "home\\host.log"};
        all.insert(all.end(), args.begin(), args.end());
        const ProcessRun process = RunProgram(host.empty() ? m_install + kHostFile : host, all, m_root, std::string(),
                                              m_root + "out.txt", m_root + "err.txt", kRunLimitMs);
        RunResult result;
        result.nExit = process.nExit;
        result.strOut = Slurp(m_root + "out.txt");
        result.strErr = Slurp(m_root + "err.txt");
        return result;
    }

    std::string Installations() const { return m_root + "l\\devmgr-host\\installations"; }

    // The user's copies of installations.
    std::vector<fs::path> Views() const
    {
        std::vector<fs::path> views;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Installations(), ec))
            views.push_back(entry.path());
        return views;
    }

    fs::path View() const
    {
        const std::vector<fs::path> views = Views();
        return views.size() == 1 ? views[0] : fs::path(m_root + "no-single-view");
    }

    std::string m_root;
    std::string m_install;
    std::string m_strOld;
};

#define EXPECT_RUN(run, code) EXPECT_EQ((run).nExit, code) << (run).strOut << (run).strErr

TEST_F(SharedView, ARunKeepsTheUsersFilesInTheCopyAndLeavesTheInstallationAsItWas)
{
    const std::map<std::string, std::string> before = Snapshot(m_install);
    const RunResult remember = Run({"--check", "--keep", ExampleScenario("two-modems-remembered")});
    EXPECT_RUN(remember, 0);
    EXPECT_TRUE(Contains(remember.strOut, "ready on port 8")) << remember.strOut;

    ASSERT_EQ(Views().size(), 1u);
    const fs::path view = View();
    EXPECT_TRUE(Contains(Slurp(view / "userdata" / "localdeviceinfo.xml"), "8")) << view;
    for (const char* file :
         {kHostFile, kPluginFile, kDetectFile, "RunInfo.ini", "SysSetting.xml", "config\\PluginsConfig.xml"})
        EXPECT_EQ(Slurp(view / file), Slurp(m_install + file)) << file;
    EXPECT_FALSE(fs::exists(view / "devmgr-host-shared"));
    EXPECT_FALSE(fs::exists(view / "userdata" / "README"));

    // The next run takes the user's device file from the copy.
    EXPECT_RUN(Run({"--check", "--keep", m_root + "follow.json"}), 0);
    EXPECT_EQ(Views().size(), 1u);
    EXPECT_EQ(Snapshot(m_install), before);
}

TEST_F(SharedView, TheCopyFollowsTheInstallation)
{
    Put(m_install + "notes.txt", "ACME notes 1\n");
    Put(m_install + "config\\extra.xml", "<extra/>\n");
    EXPECT_RUN(Run({"--check", ExampleScenario("one-modem")}), 0);
    const fs::path view = View();
    EXPECT_EQ(Slurp(view / "notes.txt"), "ACME notes 1\n");

    fs::remove(m_install + "notes.txt"); // an installer writes a new file
    Put(m_install + "notes.txt", "ACME notes, second edition\n");
    fs::remove(m_install + "config\\extra.xml");
    const std::map<std::string, std::string> before = Snapshot(m_install);
    EXPECT_RUN(Run({"--check", ExampleScenario("one-modem")}), 0);
    EXPECT_EQ(Slurp(view / "notes.txt"), "ACME notes, second edition\n");
    EXPECT_FALSE(fs::exists(view / "config" / "extra.xml"));
    EXPECT_TRUE(fs::exists(view / "config" / "PluginsConfig.xml"));
    EXPECT_EQ(Snapshot(m_install), before);
}

TEST_F(SharedView, ArgumentsAndExitCodesPassThrough)
{
    // Names with spaces, a trailing one doubled, reach the copy's host whole.
    Put(m_root + "my scenarios\\bad one.json", "{");
    const RunResult bad = Run({"--check", m_root + "my scenarios\\bad one.json"});
    EXPECT_RUN(bad, 2);
    EXPECT_TRUE(Contains(bad.strErr, "scenario refused")) << bad.strErr;
    const std::string log = m_root + "log dir\\host  two.log";
    fs::create_directories(m_root + "log dir");
    EXPECT_RUN(Run({"--check", "--settings", m_root + "home\\settings.ini", "--log", log, ExampleScenario("one-modem")},
                   std::string(), false),
               0);
    EXPECT_TRUE(Contains(Slurp(log), "host started")) << log;
    EXPECT_EQ(Views().size(), 1u);
}

TEST_F(SharedView, WhatReadsNoInstallationMakesNoCopy)
{
    const RunResult version = Run({"--version"});
    EXPECT_RUN(version, 0);
    EXPECT_TRUE(Contains(version.strOut, "devmgr-host 1.0.0")) << version.strOut;
    EXPECT_RUN(Run({"--no-such-option"}), 2);
    EXPECT_FALSE(fs::exists(Installations()));
}

TEST_F(SharedView, ASecondRunAtOnceIsRefused)
{
    Put(m_install + "notes.txt", "ACME notes 1\n");
    EXPECT_RUN(Run({"--check", ExampleScenario("one-modem")}), 0);
    const fs::path view = View();
    fs::remove(m_install + "notes.txt");
    Put(m_install + "notes.txt", "ACME notes, second edition\n");
    {
        // A run of the copy holds it: no refresh under its feet.
        std::unique_ptr<platform::CFileHold> hold;
        std::string error;
        ASSERT_EQ(platform::CFileHold::Take((view / ".devmgr-host-view.lock").u8string(), hold, error),
                  platform::CFileHold::Result::Held)
            << error;
        const RunResult refused = Run({"--check", ExampleScenario("one-modem")});
        EXPECT_RUN(refused, 3);
        EXPECT_TRUE(Contains(refused.strErr, "another devmgr-host run is using this installation")) << refused.strErr;
        EXPECT_EQ(Slurp(view / "notes.txt"), "ACME notes 1\n");
    }
    {
        // The run's own hold lives in the copy's userdata.
        std::unique_ptr<platform::CFileHold> hold;
        std::string error;
        ASSERT_EQ(platform::CFileHold::Take((view / "userdata" / ".devmgr-host.lock").u8string(), hold, error),
                  platform::CFileHold::Result::Held)
            << error;
        const RunResult refused = Run({"--check", ExampleScenario("one-modem")});
        EXPECT_RUN(refused, 3);
        EXPECT_TRUE(Contains(refused.strErr, "another devmgr-host run is using this installation")) << refused.strErr;
        EXPECT_TRUE(Contains(refused.strErr, (view / "userdata").u8string())) << refused.strErr;
    }
    EXPECT_RUN(Run({"--check", ExampleScenario("one-modem")}), 0);
    EXPECT_FALSE(fs::exists(m_install + "userdata\\.devmgr-host.lock"));
}

TEST_F(SharedView, AFileOfTheCopyThatCannotBeReplacedEndsTheRun)
{
    Put(m_install + "notes.txt", "ACME notes 1\n");
    EXPECT_RUN(Run({"--check", ExampleScenario("one-modem")}), 0);
    const fs::path view = View();
    fs::remove(m_install + "notes.txt");
    Put(m_install + "notes.txt", "ACME notes, second edition\n");
    std::unique_ptr<platform::CFileHold> hold; // open, shared with no one
    std::string error;
    ASSERT_EQ(platform::CFileHold::Take((view / "notes.txt").u8string(), hold, error),
              platform::CFileHold::Result::Held)
        << error;
    const RunResult failed = Run({"--check", ExampleScenario("one-modem")});
    EXPECT_RUN(failed, 3);
    EXPECT_TRUE(Contains(failed.strErr, "cannot bring")) << failed.strErr;
    EXPECT_TRUE(Contains(failed.strErr, "notes.txt")) << failed.strErr;
    hold.reset();
    EXPECT_RUN(Run({"--check", ExampleScenario("one-modem")}), 0);
    EXPECT_EQ(Slurp(view / "notes.txt"), "ACME notes, second edition\n");
}

TEST_F(SharedView, AnInstallationWithoutTheMarkIsUsedAsItIs)
{
    fs::remove(m_install + "devmgr-host-shared");
    EXPECT_RUN(Run({"--check", "--keep", ExampleScenario("two-modems-remembered")}), 0);
    EXPECT_TRUE(fs::exists(m_install + "userdata\\localdeviceinfo.xml"));
    EXPECT_FALSE(fs::exists(Installations()));
}

// The copy's host knows itself by the variable naming the installation it is
// the copy of; one that names another directory, or the installation run
// directly, changes nothing.
TEST_F(SharedView, AViewVariableOfAnotherRunChangesNothing)
{
    const std::map<std::string, std::string> before = Snapshot(m_install);
    for (const std::string& value : {std::string("C:\\ACME\\elsewhere"), m_install}) {
        SetEnvironmentVariableA("DMP_HOST_VIEW_OF", value.c_str());
        const RunResult run = Run({"--check", ExampleScenario("one-modem")});
        SetEnvironmentVariableA("DMP_HOST_VIEW_OF", nullptr);
        EXPECT_RUN(run, 0);
        EXPECT_EQ(Views().size(), 1u) << value;
        EXPECT_EQ(Snapshot(m_install), before) << value;
    }
}

// The installation started by another name of its directory: in another
// case, with '/'. The file system has one directory, and the user one copy.
class SharedViewNames : public SharedView, public ::testing::WithParamInterface<const char*> {};

TEST_P(SharedViewNames, OneDirectoryHasOneCopy)
{
    EXPECT_RUN(Run({"--check", "--keep", ExampleScenario("two-modems-remembered")}), 0);
    std::string other = m_install + kHostFile;
    if (std::string(GetParam()) == "case") {
        other = m_root + "I\\" + kHostFile;
    } else {
        for (char& c : other)
            c = c == '\\' ? '/' : c;
    }
    EXPECT_RUN(Run({"--check", "--keep", m_root + "follow.json"}, other), 0);
    EXPECT_EQ(Views().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Names, SharedViewNames, ::testing::Values("case", "slashes"));

} // namespace
#endif
