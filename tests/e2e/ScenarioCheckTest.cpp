// --check against every kind of expectation a scenario can state: one
// modem run, each expectation once as it happens (exit 0) and once
// deliberately false (exit 4, the unmet expectation named).
#include <gtest/gtest.h>
#include <ostream>

#include <nlohmann/json.hpp>

#include "E2eInstall.h"

using namespace e2e;

namespace {

// A modem that asks for its PIN "1234" and then comes up on port 5.
nlohmann::json BaseScenario()
{
    // The cases take their numbers from this run: PIN 0000 is refused with code 16 and 2 attempts
    // left, then 1234 is accepted. Changing the script or the port here changes what the cases
    // below must expect.
    return nlohmann::json::parse(R"({
      "modems": [{"deviceId": "ACME K300", "port": 5, "pinEnabled": true, "pin": "1234"}],
      "timeline": [{"after": 50, "plug": 5}],
      "script": ["wait pin", "pin 0000", "pin 1234", "wait ready", "quit"],
      "timeoutMs": 20000})");
}

// The members point at string literals, so the copies GoogleTest makes of a case stay valid for
// the whole program.
struct CheckCase {
    const char* name;
    // A merge patch joins objects key by key but replaces arrays whole. A case that adds a second
    // modem must therefore repeat the first, and a case that changes one step must give the
    // complete script.
    const char* patch; // merged into the scenario (RFC 7386)
    bool holds;        // the expectation is what happens
    const char* unmet; // part of the message when it does not hold
};

// The case's name where GoogleTest shows the parameter.
void PrintTo(const CheckCase& value, std::ostream* os)
{
    *os << value.name;
}

// Script positions in the messages count from 0, so in StepNoAttemptsFalse the plain "pin 0000" is
// script[1] and "pin 1234" is script[2]. Notices must appear in the given order: [13, 12] gets as
// far as 13 and finds no 12 after it, hence "the first 1 seen". A wait that times out is unmet
// even with no expect of its own, unless the step expects timedOut. A step placed after quit is
// reported as not run.
const CheckCase kCases[] = {
    {"ReadyHolds", R"({"expect": {"ready": true}})", true, ""},
    {"ReadyFalse", R"({"expect": {"ready": false}})", false, "ready is true"},
    {"PortHolds", R"({"expect": {"ready": true, "port": 5}})", true, ""},
    {"PortFalse", R"({"modems": [{"deviceId": "ACME K300", "port": 5, "pinEnabled": true, "pin": "1234"},
                                 {"deviceId": "ACME K310", "port": 6}],
                      "expect": {"port": 6}})",
     false, "ready port is 5, not 6"},
    {"SimLabelHolds", R"({"expect": {"simLabel": "SIM/USIM"}})", true, ""},
    {"SimLabelFalse", R"({"expect": {"simLabel": "UIM"}})", false, "SIM label is \"SIM/USIM\", not \"UIM\""},
    {"CurrentInFileHolds", R"({"expect": {"currentInFile": 5}})", true, ""},
    {"CurrentInFileFalse", R"({"modems": [{"deviceId": "ACME K300", "port": 5, "pinEnabled": true, "pin": "1234"},
                                          {"deviceId": "ACME K310", "port": 6}],
                               "expect": {"currentInFile": 6}})",
     false, "local device file marks port"},
    {"NoticesHold", R"({"expect": {"notices": [12, 13, 0, 16]}})", true, ""},
    {"NoticesOutOfOrder", R"({"expect": {"notices": [13, 12]}})", false, "notices [13, 12] (the first 1 seen"},
    {"NoticeNeverSeen", R"({"expect": {"notices": [12, 19]}})", false, "notices [12, 19] (the first 1 seen"},
    {"EventsHold", R"({"expect": {"events": [20509]}})", true, ""},
    {"EventNeverSeen", R"({"expect": {"events": [20509, 20102]}})", false, "events [20509, 20102]"},
    {"StepHolds", R"({"script": ["wait pin", {"command": "pin 0000", "expect": {"ok": false, "attemptsLeft": 2,
                     "code": 16}}, {"command": "pin 1234", "expect": {"ok": true}}, "wait ready", "quit"]})",
     true, ""},
    {"StepOkFalse", R"({"script": ["wait pin", {"command": "pin 0000", "expect": {"ok": true}}, "pin 1234",
                       "wait ready", "quit"]})",
     false, "script[1] (pin 0000) was refused, expected accepted"},
    {"StepAttemptsFalse", R"({"script": ["wait pin", {"command": "pin 0000", "expect": {"attemptsLeft": 1}},
                             "pin 1234", "wait ready", "quit"]})",
     false, "script[1] (pin 0000) left 2 attempts, expected 1"},
    {"StepNoAttemptsFalse", R"({"script": ["wait pin", "pin 0000", {"command": "pin 1234",
                               "expect": {"attemptsLeft": 3}}, "wait ready", "quit"]})",
     false, "script[2] (pin 1234) left none attempts, expected 3"},
    {"StepCodeFalse", R"({"script": ["wait pin", {"command": "pin 0000", "expect": {"code": 12}}, "pin 1234",
                         "wait ready", "quit"]})",
     false, "script[1] (pin 0000) gave code 16, expected 12"},
    {"WaitTimesOut", R"({"script": ["wait puk 300", "pin 1234", "wait ready", "quit"]})", false,
     "script[0] (wait puk 300) timed out"},
    {"WaitTimeoutExpected", R"({"script": [{"command": "wait puk 300", "expect": {"timedOut": true}}, "pin 1234",
                               "wait ready", "quit"]})",
     true, ""},
    {"WaitTimeoutExpectedButMet", R"({"script": [{"command": "wait pin", "expect": {"timedOut": true}},
                                     "pin 1234", "wait ready", "quit"]})",
     false, "script[0] (wait pin) did not time out"},
    {"StepNeverRuns", R"({"script": ["wait pin", "pin 1234", "wait ready", "quit",
                         {"command": "pin 0000", "expect": {"ok": false}}]})",
     false, "script[4] (pin 0000) did not run"},
    {"RunTimesOut", R"({"script": ["wait pin", "sleep 5000", "quit"], "timeoutMs": 500})", false,
     "the run did not end within 500 ms"},
};

class ScenarioCheck : public ::testing::TestWithParam<CheckCase> {};

} // namespace

// Runs the host once per case on the patched scenario in a new installation, then checks the exit
// code and the wording together: the code shows that an expectation failed, the text shows that it
// was the intended one.
TEST_P(ScenarioCheck, ExitCodeAndMessageFollowTheExpectation)
{
    const CheckCase& c = GetParam();
    nlohmann::json scenario = BaseScenario();
    scenario.merge_patch(nlohmann::json::parse(c.patch));
    CInstall install;
    install.Write("check.json", scenario.dump());
    const RunResult run = install.Run({"--check", install.Dir() + "check.json"});
    SCOPED_TRACE("stdout:\n" + run.strOut + "\nstderr:\n" + run.strErr);
    if (c.holds) {
        EXPECT_EQ(run.nExit, 0);
        EXPECT_NE(run.strOut.find("as the scenario expects"), std::string::npos);
        // The good phrase is also contained in the bad one, so finding it proves nothing until the
        // NOT form is ruled out.
        EXPECT_EQ(run.strOut.find("NOT as the scenario expects"), std::string::npos);
    } else {
        EXPECT_EQ(run.nExit, 4);
        EXPECT_NE(run.strOut.find("NOT as the scenario expects: "), std::string::npos);
        EXPECT_NE(run.strOut.find(c.unmet), std::string::npos);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so a new case must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Expectations, ScenarioCheck, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// Without --check the exit code says whether a device came up, whatever the
// scenario expects; the unmet expectations are still listed in JSON.
TEST(ScenarioCheckJson, UnmetExpectationsAreListedWithoutCheck)
{
    nlohmann::json scenario = BaseScenario();
    // The inner braces make a JSON array, so events becomes [20102]. Both expectations are false
    // on purpose: the device does come up, and the event does not occur.
    scenario["expect"] = {{"ready", false}, {"events", {20102}}};
    CInstall install;
    install.Write("check.json", scenario.dump());
    const RunResult run = install.Run({"--json", install.Dir() + "check.json"});
    SCOPED_TRACE(run.strOut + run.strErr);
    // The device came up, so the code is 0 although ready was expected to be false.
    EXPECT_EQ(run.nExit, 0);
    bool sawSummary = false;
    std::istringstream lines(run.strOut);
    std::string line;
    while (std::getline(lines, line)) {
        // With exceptions off, a line that is not JSON gives a discarded value, which is_object
        // rejects.
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_object() || record.value("type", "") != "summary")
            continue;
        sawSummary = true;
        EXPECT_EQ(record["expected"], false);
        ASSERT_TRUE(record["unmet"].is_array());
        ASSERT_EQ(record["unmet"].size(), 2u);
        EXPECT_EQ(record["unmet"][0], "ready is true");
    }
    // Without this a run that printed no summary would pass, as the checks in the loop would not
    // have run.
    EXPECT_TRUE(sawSummary);
}
