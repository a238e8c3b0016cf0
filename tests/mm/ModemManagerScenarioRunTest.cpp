// Every example scenario that says its modems are served to ModemManager,
// run by devmgr-host from bin-mmemu/: the AT modem emulator serves the
// modems, a private daemon probes and drives them, and the ModemManager
// module reports them; each ends as the scenario says, as it does through
// the simulated module and the AT module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "E2eInstall.h"
#include "MmDaemon.h"
#include "ScenarioLoader.h"
#include "TextSearch.h"

namespace {

using testsupport::Contains;

// An installation whose DetectDev.so is the ModemManager scenario module.
void UseScenarioModule(const e2e::CInstall& install)
{
    std::filesystem::copy_file(DMP_MMEMU_DETECTDEV, install.Dir() + e2e::kDetectFile,
                               std::filesystem::copy_options::overwrite_existing);
}

} // namespace

class ModemManagerExampleRun : public ::testing::TestWithParam<std::string> {};

TEST_P(ModemManagerExampleRun, EndsAsTheScenarioSays)
{
    const std::string path = e2e::ExampleScenario(GetParam());
    const emuscenario::LoadResult loaded = emuscenario::LoadScenarioFile(path);
    ASSERT_TRUE(loaded.bOk) << loaded.strError;
    if (!loaded.scenario.bModemManager)
        GTEST_SKIP() << "the scenario's modems are not served to ModemManager";
    const std::string reason = emumm::CMmDaemon::SkipReason();
    if (!reason.empty())
        GTEST_SKIP() << reason;
    e2e::CInstall install;
    UseScenarioModule(install);
    const e2e::RunResult run = install.Run({"--check", path});
    SCOPED_TRACE("stdout:\n" + run.strOut + "\nstderr:\n" + run.strErr);
    // The daemon shows modems as it finishes probing each, together or one
    // at a time, and a remembered choice counts only in the first device
    // list. When that list held one modem of several, it is the one brought
    // up, whatever was remembered.
    const std::string listed = "devices: port ";
    const size_t list = run.strOut.find(listed);
    if (loaded.scenario.iRememberedPort != 0 && loaded.scenario.lstModems.size() > 1 && list != std::string::npos) {
        const std::string first = run.strOut.substr(list, run.strOut.find('\n', list) - list);
        if (first.find(',') == std::string::npos) {
            const std::string port = first.substr(listed.size(), first.find(' ', listed.size()) - listed.size());
            EXPECT_TRUE(Contains(run.strOut, "device ready: port " + port + " ")) << "first list: " << first;
            EXPECT_TRUE(run.strErr.empty());
            return;
        }
    }
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "as the scenario expects"));
    EXPECT_FALSE(Contains(run.strOut, "NOT as the scenario expects"));
    EXPECT_TRUE(run.strErr.empty());
    if (loaded.scenario.expect.bReady) {
        EXPECT_TRUE(Contains(run.strOut, "device ready: port " + std::to_string(loaded.scenario.expect.iPort)));
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ModemManagerExampleRun, ::testing::ValuesIn(e2e::ExampleScenarioNames()),
                         e2e::ExampleTestName);

TEST(ModemManagerExampleList, CoversEveryExampleTheDaemonCanServe)
{
    std::vector<std::string> names;
    for (const std::string& name : e2e::ExampleScenarioNames()) {
        const emuscenario::LoadResult loaded = emuscenario::LoadScenarioFile(e2e::ExampleScenario(name));
        if (loaded.bOk && loaded.scenario.bModemManager)
            names.push_back(name);
    }
    for (const char* name : {"one-modem", "pin", "puk", "no-sim", "two-modems-remembered", "unplug-during-init"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

// Refused before the run, by name: a scenario that does not ask for the
// daemon, and one with what the emulator cannot show the daemon.
TEST(ModemManagerScenarioRun, RefusesAScenarioTheDaemonCannotServe)
{
    e2e::CInstall install;
    UseScenarioModule(install);
    install.Write("plain.json", R"({"atModem": true, "modems": [{"deviceId": "A1010", "port": 5}],
      "timeline": [{"plug": 5}], "script": ["quit"]})");
    install.Write("locked.json", R"({"atModem": true, "modemManager": true,
      "modems": [{"deviceId": "A1010", "port": 5, "simLock": "locked"}], "timeline": [{"plug": 5}],
      "script": ["quit"]})");
    e2e::RunResult run = install.Run({install.Dir() + "plain.json"});
    EXPECT_EQ(run.nExit, 2) << run.strOut << run.strErr;
    EXPECT_TRUE(Contains(run.strOut + run.strErr, "\"modemManager\": true")) << run.strOut << run.strErr;
    run = install.Run({install.Dir() + "locked.json"});
    EXPECT_EQ(run.nExit, 2) << run.strOut << run.strErr;
    EXPECT_TRUE(Contains(run.strOut + run.strErr, "SIM lock")) << run.strOut << run.strErr;
}
