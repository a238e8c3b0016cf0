// Scenarios whose modems show real modems' habits (atHabits), run by
// devmgr-host through the AT module: late answers while probing and during
// PIN operations, verbose errors, V0 at start, a refused lock query, a port
// that vanishes while it is probed and slow answers. Each must end as it would
// on a well-behaved modem, and no answer that cannot be matched to its command
// is ever reported as a success (the host's --check fails the run on any
// step whose expectation is not met).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "E2eInstall.h"
#include "TextSearch.h"

namespace {

using testsupport::Contains;

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Sets an environment variable for the host runs of one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_pszName(name) { setenv(name, value, 1); }
    ~ScopedEnv() { unsetenv(m_pszName); }

private:
    const char* m_pszName;
};

struct HabitCase {
    const char* name;
    const char* modem;               // the modem's JSON object
    const char* script;              // the script's JSON array
    const char* expect;              // the scenario's expect object
    std::vector<const char*> shown;  // lines the run must print
    std::vector<const char*> absent; // lines it must never print
};

std::ostream& operator<<(std::ostream& os, const HabitCase& c)
{
    return os << c.name;
}

const HabitCase kCases[] = {
    // The wrong PIN's answer comes late: the card's count, read in step,
    // shows that it was counted.
    {"LateAnswerToAWrongPin",
     R"({"deviceId": "ACME K300", "port": 3, "pinEnabled": true, "pin": "2468",
         "atHabits": {"lateAnswers": ["AT+CPIN=\""]}})",
     R"(["wait pin",
         {"command": "pin 1111", "expect": {"ok": false, "code": 16, "attemptsLeft": 2}},
         {"command": "pin 1111", "expect": {"ok": false, "code": 16, "attemptsLeft": 1}},
         {"command": "pin 2468", "expect": {"ok": true}},
         "wait ready", "quit"])",
     R"({"ready": true, "port": 3})",
     {"pin: refused (code 16"},
     {}},
    // The right PIN's answer comes late: its OK cannot be told from a late
    // one, but the SIM's state, asked in step, no longer asks for the PIN: it
    // is accepted, and the device comes up with the PIN's attempts full.
    {"LateAnswerToTheRightPin",
     R"({"deviceId": "ACME K300", "port": 3, "pinEnabled": true, "pin": "2468",
         "atHabits": {"lateAnswers": ["AT+CPIN=\""]}})",
     R"(["wait pin", {"command": "pin 2468", "expect": {"ok": true}}, "wait ready", "status", "quit"])",
     R"({"ready": true, "port": 3})",
     {"pin: accepted", "3 PIN and 10 PUK attempts left"},
     {"pin: refused"}},
    // Late answers while probing, one of them still on the tty when the
    // session opens it: the PIN is asked, not "no SIM", and the card is a SIM.
    {"LateAnswersWhileProbing",
     R"({"deviceId": "ACME K300", "port": 3, "pinEnabled": true, "pin": "2468",
         "atHabits": {"lateAnswers": ["ATE0", "AT+CGMM"]}})",
     R"(["wait pin", {"command": "pin 2468", "expect": {"ok": true}}, "wait ready", "quit"])",
     R"({"ready": true, "port": 3, "simLabel": "SIM/USIM"})",
     {"enter the PIN"},
     {"no SIM"}},
    {"VerboseErrors",
     R"({"deviceId": "ACME K300", "port": 3, "pinEnabled": true, "pin": "2468",
         "atHabits": {"verboseErrors": true}})",
     R"(["wait pin", {"command": "pin 1111", "expect": {"ok": false, "code": 16, "attemptsLeft": 2}},
         {"command": "pin 2468", "expect": {"ok": true}}, "wait ready", "quit"])",
     R"({"ready": true, "port": 3})",
     {},
     {"code 100"}},
    {"VerboseErrorsWithoutASim",
     R"({"deviceId": "ACME K300", "port": 6, "sim": "absent", "atHabits": {"verboseErrors": true}})",
     R"(["wait ready 10000", "quit"])",
     R"({"ready": true, "port": 6, "events": [20507]})",
     {},
     {}},
    {"NumericResultsAtStart",
     R"({"deviceId": "ACME K300", "port": 5, "atHabits": {"numericAtStart": true}})",
     R"(["wait ready", "quit"])",
     R"({"ready": true, "port": 5, "simLabel": "SIM/USIM"})",
     {"devices: port 5 ACME K300"},
     {}},
    {"RefusedLockQuery",
     R"({"deviceId": "ACME K300", "port": 3, "pinEnabled": true, "pin": "2468",
         "atHabits": {"refuseLockQuery": true}})",
     R"(["wait pin", "status", {"command": "pin 2468", "expect": {"ok": true}}, "wait ready", "quit"])",
     R"({"ready": true, "port": 3})",
     {"3 attempts left", "3 PIN and 10 PUK attempts left"},
     {"0 attempts left", "0 PIN and 0 PUK"}},
    // Gone after the probe's four commands (the marker, ATE0V1, AT, AT+CGMM):
    // found, then no longer listed.
    {"PortVanishesWhileProbed",
     R"({"deviceId": "ACME K300", "port": 5, "atHabits": {"vanishAfterCommands": 4}})",
     R"([{"command": "wait ready 3000", "expect": {"timedOut": true}}, "list", "quit"])",
     R"({"ready": false})",
     {"devices: none"},
     {}},
    {"SlowAnswers",
     R"({"deviceId": "ACME K300", "port": 3, "pinEnabled": true, "pin": "2468",
         "atHabits": {"answerDelayMs": 300}})",
     R"(["wait pin", {"command": "pin 1111", "expect": {"ok": false, "code": 16, "attemptsLeft": 2}},
         {"command": "pin 2468", "expect": {"ok": true}}, "wait ready", "quit"])",
     R"({"ready": true, "port": 3})",
     {},
     {}},
};

class AtHabitRun : public ::testing::TestWithParam<HabitCase> {};

} // namespace

TEST_P(AtHabitRun, EndsAsOnAWellBehavedModem)
{
    const HabitCase& c = GetParam();
    ScopedEnv trace("DMP_AT_TRACE", "1");
    e2e::CInstall install;
    install.Write("habit.json", std::string(R"({"name": "habit", "atModem": true, "modems": [)") + c.modem +
                                    R"(], "timeline": [{"after": 100, "plug": )" +
                                    (Contains(c.modem, "\"port\": 6")   ? "6"
                                     : Contains(c.modem, "\"port\": 5") ? "5"
                                                                        : "3") +
                                    R"(}], "script": )" + c.script + R"(, "timeoutMs": 60000, "expect": )" + c.expect +
                                    "}");
    const e2e::RunResult run = install.Run({"--check", install.Dir() + "habit.json"});
    SCOPED_TRACE("stdout:\n" + run.strOut + "\nstderr:\n" + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "as the scenario expects"));
    EXPECT_FALSE(Contains(run.strOut, "NOT as the scenario expects"));
    for (const char* line : c.shown)
        EXPECT_TRUE(Contains(run.strOut, line)) << line;
    for (const char* line : c.absent)
        EXPECT_FALSE(Contains(run.strOut, line)) << line;
    // Only what each step needs: a PIN flow stays well below the 35 SIM commands it used to take.
    EXPECT_LE(Count(run.strErr, "at: > AT+C"), 20);
}

INSTANTIATE_TEST_SUITE_P(Habits, AtHabitRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HabitCase>& info) { return std::string(info.param.name); });
