// The host's own commands, given by a --script file: the PIN2 operations,
// live control of the simulated modems, and the commands that used to say
// nothing.
#include <gtest/gtest.h>
#include <ostream>

#include <string>

#include "E2eInstall.h"
#include "TextSearch.h"

using namespace e2e;

namespace {

using testsupport::Contains;

// Position of part in text after the position from, npos when missing.
size_t After(const std::string& text, const std::string& part, size_t from)
{
    // A missing part makes every later call in a chain return npos too, so one check at the end
    // covers the order of all the texts. The search starts at the match before, not past its end,
    // so a part that also occurs inside the previous text would be found there again.
    return from == std::string::npos ? std::string::npos : text.find(part, from);
}

// No PIN is given, only the PIN2 and its PUK2, and the timeline plugs the modem by itself, so a
// script can begin with "wait ready".
const char* const kOneModem =
    R"({"modems": [{"deviceId": "A1010", "port": 5, "pin2": "1111", "puk2": "22223333"}], "timeline": [{"plug": 5}]})";

// Both files go into the test's own installation directory under fixed names. The refusals checked
// below quote "script.txt:1: ", so the script's name matters.
RunResult RunScript(CInstall& install, const std::string& scenario, const std::string& script)
{
    install.Write("scenario.json", scenario);
    install.Write("script.txt", script);
    return install.Run({"--script", install.Dir() + "script.txt", install.Dir() + "scenario.json"});
}

} // namespace

// Three wrong PIN2 tries, each in another letter case, take the count from 3 to 0. A wrong PUK2
// then costs one of its 10 attempts, and the right one sets 4444 and brings the counts back to 3
// and 10.
TEST(ConsoleCommands, Pin2IsCountedBlockedAndUnblocked)
{
    CInstall install;
    const RunResult run = RunScript(install, kOneModem,
                                    "wait ready\npin2 0000\nPIN2 0000\nPin2 0000\npuk2 00000000 4444\n"
                                    "puk2 22223333 4444\npin2 4444\nstatus\nquit\n");
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    size_t at = run.strOut.find("pin2: refused (code 16: incorrect code), 2 attempts left");
    at = After(run.strOut, "pin2: refused (code 16: incorrect code), 1 attempt left", at);
    at = After(run.strOut, "pin2: refused (code 12: the code is blocked: the PUK is asked), 0 attempts left", at);
    at = After(run.strOut, "the PIN2 is blocked: unblock it (puk2 PUK2 NEWPIN2): 10 PUK2 attempts left", at);
    at = After(run.strOut, "puk2: refused (code 16: incorrect code), 9 attempts left", at);
    at = After(run.strOut, "puk2: accepted", at);
    at = After(run.strOut, "pin2: accepted", at);
    at = After(run.strOut, "3 PIN2 and 10 PUK2 attempts left, off-line off", at);
    // Holds only if each text above was found, and in that order.
    EXPECT_NE(at, std::string::npos);
    // The PIN1 was never touched.
    EXPECT_TRUE(Contains(run.strOut, "PIN disabled, 3 PIN and 10 PUK attempts left"));
}

// The second "wait ready" and "use 5" ask for what is already so, and must be answered all the
// same.
TEST(ConsoleCommands, SilentCommandsSayWhatHappened)
{
    CInstall install;
    const RunResult run = RunScript(install, kOneModem, "wait ready\nwait ready\nuse 5\noffline on\nstatus\nquit\n");
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "already ready on port 5"));
    EXPECT_TRUE(Contains(run.strOut, "port 5 is already the current device: nothing to do"));
    EXPECT_TRUE(Contains(run.strOut, ", off-line on"));
}

// Hot-plug by hand: the modem is plugged, pulled out and plugged again, its
// SIM taken out, all from the script, on a scenario whose timeline is empty.
TEST(ConsoleCommands, LiveControlDrivesTheSimulatedModems)
{
    CInstall install;
    // Port 6 is configured but never plugged, while port 9 belongs to no modem, so "plug 9" must
    // be refused without ending the script.
    const RunResult run = RunScript(install,
                                    R"({"modems": [{"deviceId": "A1010", "port": 5}, {"deviceId": "A3030", "port": 6}],
                                        "timeline": []})",
                                    "plug 5\nwait ready\nunplug 5\nwait gone\nplug 5\nwait ready\nremove-sim 5\n"
                                    "wait list 500\nplug 9\nevent 20001\nsleep 100\nstatus\nquit\n");
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    size_t at = run.strOut.find("simulator: plug port 5");
    at = After(run.strOut, "device ready: port 5", at);
    at = After(run.strOut, "simulator: unplug port 5", at);
    at = After(run.strOut, "event 20102", at);
    // Searched from the unplug on, so the first plug and its ready line cannot satisfy this check
    // and the next.
    at = After(run.strOut, "simulator: plug port 5", at);
    at = After(run.strOut, "device ready: port 5", at);
    at = After(run.strOut, "simulator: remove-sim port 5", at);
    at = After(run.strOut, "(state 255, no SIM)", at);
    at = After(run.strOut, "plug: no simulated modem on port 9", at);
    at = After(run.strOut, "simulator: event 20001", at);
    // The trailing space matters: without it the search would match again inside "simulator: event
    // 20001", where it starts, and prove nothing about the event's own line.
    at = After(run.strOut, "event 20001 ", at);
    EXPECT_NE(at, std::string::npos);
}

// One script line that must be refused, with the error expected for it.
struct BadControl {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* pszName;
    const char* pszLine;
    // The text expected right after the file name and line number.
    const char* pszError;
};

// The case's name where GoogleTest shows the parameter.
void PrintTo(const BadControl& value, std::ostream* os)
{
    *os << value.pszName;
}

class BadControlLine : public ::testing::TestWithParam<BadControl> {};

TEST_P(BadControlLine, IsRefusedBeforeTheRun)
{
    CInstall install;
    const RunResult run = RunScript(install, kOneModem, std::string(GetParam().pszLine) + "\n");
    EXPECT_EQ(run.nExit, 2) << run.strOut << run.strErr;
    EXPECT_TRUE(Contains(run.strErr, std::string("script.txt:1: ") + GetParam().pszError)) << run.strErr;
}

// "12ab" has an allowed length, so only its letters can refuse it. In the last case the escape
// byte must come back as the visible text \e, and the J in lower case.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadControlLine,
    ::testing::Values(BadControl{"PlugWithoutPort", "plug", "plug: expected one or more ports"},
                      BadControl{"PortNotANumber", "unplug five", "unplug: \"five\" is not a port number"},
                      BadControl{"SimOfTwoModems", "remove-sim 5 6", "remove-sim: expected one port"},
                      BadControl{"EventWithoutCode", "event", "event: expected one event code"},
                      BadControl{"Pin2WithLetters", "pin2 12ab", "pin2: a code is 4 to 16 digits"},
                      BadControl{"ControlCharacterShownEscaped", "st\x1b[2Jatus", "unknown command \"st\\e[2jatus\""}),
    [](const ::testing::TestParamInfo<BadControl>& info) { return std::string(info.param.pszName); });

// With no modem to ask there are no attempts to tell: the refusal says so
// and names no count (a "0 attempts left" would read as a card used up).
TEST(ConsoleCommands, CodesWithoutAModemTellNoAttempts)
{
    CInstall install;
    const RunResult run = RunScript(install, R"({"modems": [{"deviceId": "A1010", "port": 5}], "timeline": []})",
                                    "pin 1234\npuk 12345678 1234\nquit\n");
    SCOPED_TRACE(run.strOut + run.strErr);
    for (const char* command : {"pin", "puk"}) {
        const std::string refusal =
            std::string(command) + ": refused (code 4: no device, or the modem does not support the command)";
        const size_t at = run.strOut.find(refusal);
        // Stops here when the text is missing, since the position is used in the arithmetic below.
        ASSERT_NE(at, std::string::npos) << command;
        const size_t end = at + refusal.size();
        // Whatever follows the refusal up to the line's end must be empty, so any count added
        // there fails the test.
        EXPECT_EQ(run.strOut.substr(end, run.strOut.find_first_of("\r\n", end) - end), "") << command;
    }
}
