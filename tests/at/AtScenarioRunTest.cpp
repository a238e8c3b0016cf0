// Every example scenario that says its modems are served as AT modems, run by
// devmgr-host through the AT module (modems emulated on ptys, found through
// the port directory, driven over termios), ends as the scenario says: the
// same outcome as through the simulated module.
#include <gtest/gtest.h>

#include <algorithm>

#include "E2eInstall.h"
#include "ScenarioLoader.h"
#include "TextSearch.h"

namespace {

using testsupport::Contains;

// Call this only from a running test, as it needs the scenario loader. An example that fails to
// load is left out here, and shows up as a failure in AtExampleRun.
std::vector<std::string> AtExamples()
{
    std::vector<std::string> names;
    for (const std::string& name : e2e::ExampleScenarioNames()) {
        const emuscenario::LoadResult loaded = emuscenario::LoadScenarioFile(e2e::ExampleScenario(name));
        if (loaded.bOk && loaded.scenario.bAtModem)
            names.push_back(name);
    }
    return names;
}

} // namespace

class AtExampleRun : public ::testing::TestWithParam<std::string> {};

TEST_P(AtExampleRun, EndsAsTheScenarioSays)
{
    const std::string path = e2e::ExampleScenario(GetParam());
    const emuscenario::LoadResult loaded = emuscenario::LoadScenarioFile(path);
    ASSERT_TRUE(loaded.bOk) << loaded.strError;
    if (!loaded.scenario.bAtModem)
        GTEST_SKIP() << "the scenario's modems are not served as AT modems";
    e2e::CInstall install;
    const e2e::RunResult run = install.Run({"--check", path});
    SCOPED_TRACE("stdout:\n" + run.strOut + "\nstderr:\n" + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "as the scenario expects"));
    // The failure message contains the success message as its tail, so the check above would pass
    // on both; this one tells them apart.
    EXPECT_FALSE(Contains(run.strOut, "NOT as the scenario expects"));
    EXPECT_TRUE(run.strErr.empty());
    EXPECT_TRUE(Contains(install.Read("home/host.log"), "Leave ~CDeviceMgrImpl!"));
    // A scenario that does not expect a ready device has no port to compare.
    if (loaded.scenario.expect.bReady) {
        EXPECT_TRUE(Contains(run.strOut, "device ready: port " + std::to_string(loaded.scenario.expect.iPort)));
    }
}

// Every example: the list is read before the scenario loader's tables are set up.
INSTANTIATE_TEST_SUITE_P(Examples, AtExampleRun, ::testing::ValuesIn(e2e::ExampleScenarioNames()),
                         e2e::ExampleTestName);

TEST(AtExampleList, CoversEveryExampleAnAtModemCanServe)
{
    // Without this list, an example that lost its AT mark would merely be skipped.
    const std::vector<std::string> names = AtExamples();
    for (const char* name :
         {"one-modem", "pin", "puk", "no-sim", "sim-lock-restart", "two-modems-remembered", "unplug-during-init"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST(AtScenarioRun, RefusesAScenarioAnAtModemCannotServe)
{
    e2e::CInstall install;
    // This one asks for AT modems but includes a WWAN modem; the next is plain and lacks the
    // atModem mark. Both must end with exit code 2 and a message naming the reason, on either
    // output stream.
    install.Write("wwan.json", R"({"atModem": true, "modems": [{"deviceId": "AW9090", "port": 9, "wwan": true}],
      "timeline": [{"plug": 9}], "script": ["quit"]})");
    install.Write("plain.json", R"({"modems": [{"deviceId": "A1010", "port": 5}], "timeline": [{"plug": 5}],
      "script": ["quit"]})");
    e2e::RunResult run = install.Run({install.Dir() + "wwan.json"});
    EXPECT_EQ(run.nExit, 2) << run.strOut << run.strErr;
    EXPECT_TRUE(Contains(run.strOut + run.strErr, "WWAN")) << run.strOut << run.strErr;
    run = install.Run({install.Dir() + "plain.json"});
    EXPECT_EQ(run.nExit, 2) << run.strOut << run.strErr;
    EXPECT_TRUE(Contains(run.strOut + run.strErr, "atModem")) << run.strOut << run.strErr;
}
