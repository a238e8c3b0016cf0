// Every example scenario that says its modems are served as AT modems, run by
// devmgr-host.exe under Wine through the Windows AT module (modems emulated
// on Linux ptys, mapped to COM ports, found through SetupAPI, driven over
// the COM port calls), ends as the scenario says: as it does on Linux.
#include <gtest/gtest.h>

#include <algorithm>

#include "E2eInstall.h"
#include "ScenarioLoader.h"
#include "TextSearch.h"
#include "Win32Api.h"
#include "WinePaths.h"

using testsupport::Contains;

class AtWineExampleRun : public ::testing::TestWithParam<std::string> {};

TEST_P(AtWineExampleRun, EndsAsTheScenarioSays)
{
    if (emuatwine::DosDevicesFolder().empty())
        GTEST_SKIP() << "the emulated modems are Linux ptys, which only Wine maps to COM ports";
    const std::string path = e2e::ExampleScenario(GetParam());
    const emuscenario::LoadResult loaded = emuscenario::LoadScenarioFile(path);
    ASSERT_TRUE(loaded.bOk) << loaded.strError;
    if (!loaded.scenario.bAtModem)
        GTEST_SKIP() << "the scenario's modems are not served as AT modems";
    // The helper the installed DetectDev.dll starts (not copied: it must stay executable).
    ::SetEnvironmentVariableA("DMP_ATMODEM_PTY", DMP_ATWIN_PTY_HELPER);
    e2e::CInstall install;
    const e2e::RunResult run = install.Run({"--check", path});
    SCOPED_TRACE("stdout:\n" + run.strOut + "\nstderr:\n" + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "as the scenario expects"));
    EXPECT_FALSE(Contains(run.strOut, "NOT as the scenario expects"));
    EXPECT_TRUE(run.strErr.empty());
    EXPECT_TRUE(Contains(install.Read("home/host.log"), "Leave ~CDeviceMgrImpl!"));
    if (loaded.scenario.expect.bReady) {
        EXPECT_TRUE(Contains(run.strOut, "device ready: port " + std::to_string(loaded.scenario.expect.iPort)));
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, AtWineExampleRun, ::testing::ValuesIn(e2e::ExampleScenarioNames()),
                         e2e::ExampleTestName);
