#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "HostCommand.h"
#include "ParamNames.h"
#include "ScenarioLoader.h"
#include "TestOs.h"

using namespace emuscenario;

namespace {

// Holds only the two modem fields this test file shows to be enough, deviceId and port, plus a
// one-step timeline. Adding a key here would take its default out of the reach of the first test.
const char* kMinimal = R"({"modems": [{"deviceId": "A1010", "port": 5}], "timeline": [{"plug": 5}]})";

// The second argument is the name that messages start with; no file called s.json has to exist.
// The refusal tests rely on this exact name.
LoadResult Parse(const std::string& text)
{
    return ParseScenarioText(text, "s.json");
}

} // namespace

TEST(ScenarioLoader, MinimalScenarioTakesTheDefaults)
{
    const LoadResult r = Parse(kMinimal);
    ASSERT_TRUE(r.bOk) << r.strError;
    ASSERT_EQ(r.scenario.lstModems.size(), 1u);
    const ModemConfig& m = r.scenario.lstModems[0];
    EXPECT_EQ(m.strDeviceId, "A1010");
    EXPECT_EQ(m.iPort, 5);
    EXPECT_EQ(m.nCardType, dmp::kCardTypeSim);
    EXPECT_EQ(m.nSimStatus, dmp::kSimStatusPresent);
    EXPECT_FALSE(m.bPinEnabled);
    EXPECT_EQ(m.nPinAttempts, 3);
    EXPECT_EQ(m.nPukAttempts, 10);
    EXPECT_FALSE(m.bWwan);
    EXPECT_FALSE(m.strCommandPort.empty());
    EXPECT_FALSE(m.strAdapterName.empty());
    ASSERT_EQ(r.scenario.lstTimeline.size(), 1u);
    EXPECT_EQ(r.scenario.lstTimeline[0].kind, ActionKind::Plug);
    EXPECT_EQ(r.scenario.lstTimeline[0].lstPorts, std::vector<int>{5});
    EXPECT_FALSE(r.scenario.expect.bHasReady);
    // Longer than the slowest initialisation (a SIM that never becomes ready, about 62 s).
    EXPECT_EQ(r.scenario.nTimeoutMs, 120000);
}

TEST(ScenarioLoader, ReadsEveryModemField)
{
    const LoadResult r = Parse(R"({
      "name": "n", "description": "d",
      "modems": [{"deviceId": "X", "port": -3, "extra": 7, "cardType": "uim", "sim": 240, "pinEnabled": true,
                  "pin": "12345678", "puk": "11112222", "pin2": "0000", "puk2": "33334444", "pinAttempts": 1,
                  "pukAttempts": 2, "pin2Attempts": 0, "simLock": "locked-network", "lockClearedByRestart": false,
                  "simReadyAfterMs": -1, "restartMs": 5, "activate": "inUse", "deviceKind": 4,
                  "commandPort": "P", "adapter": "A", "wwan": true}],
      "timeline": [{"after": 10, "plug": [-3]}, {"after": 5, "removeSim": -3}, {"event": 20001}],
      "script": ["wait ready", "# a comment", "pin 1234"],
      "remembered": -3, "acceptRestart": false, "timeoutMs": 1000,
      "expect": {"ready": false, "port": -3, "simLabel": "UIM", "currentInFile": -3}})");
    ASSERT_TRUE(r.bOk) << r.strError;
    const ModemConfig& m = r.scenario.lstModems[0];
    EXPECT_EQ(m.iExtra, 7);
    EXPECT_EQ(m.nCardType, dmp::kCardTypeUim);
    EXPECT_EQ(m.nSimStatus, 240);
    EXPECT_EQ(m.strPin, "12345678");
    EXPECT_EQ(m.nPin2Attempts, 0);
    EXPECT_EQ(m.nLockState, 2);
    EXPECT_FALSE(m.bLockClearedByRestart);
    EXPECT_EQ(m.nSimReadyAfterMs, -1);
    EXPECT_EQ(m.activate, ActivateMode::InUse);
    EXPECT_EQ(m.strCommandPort, "P");
    EXPECT_TRUE(m.bWwan);
    ASSERT_EQ(r.scenario.lstTimeline.size(), 3u);
    EXPECT_EQ(r.scenario.lstTimeline[1].kind, ActionKind::RemoveSim);
    EXPECT_EQ(r.scenario.lstTimeline[1].nAfterMs, 5);
    EXPECT_EQ(r.scenario.lstTimeline[2].nCode, 20001);
    EXPECT_EQ(r.scenario.lstScript.size(), 3u);
    EXPECT_EQ(r.scenario.iRememberedPort, -3);
    EXPECT_FALSE(r.scenario.bAcceptRestart);
    EXPECT_TRUE(r.scenario.expect.bHasReady);
    EXPECT_EQ(r.scenario.expect.strSimLabel, "UIM");
    EXPECT_EQ(r.scenario.expect.iCurrentInFile, -3);
}

// One row of a refusal table. The pointers refer to string literals, which live for the whole run,
// so rows can be copied freely. The name becomes the end of the test's name, so it may hold only
// letters, digits and underscores and must be unique within its table.
struct BadCase {
    const char* pszName;
    const char* pszText;
    const char* pszMessage; // must appear in the refusal
};

// GoogleTest prints a parameter through this operator. Without it the struct would be shown as raw
// bytes, here mere pointer values that say nothing about the case.
std::ostream& operator<<(std::ostream& os, const BadCase& c)
{
    return os << c.pszName;
}

// Carries no state of its own. Two tables feed it, Cases and IntegerRange, and their prefixes keep
// the test names apart.
class ScenarioRefusal : public ::testing::TestWithParam<BadCase> {};

TEST_P(ScenarioRefusal, NamesFileAndPlace)
{
    const LoadResult r = Parse(GetParam().pszText);
    EXPECT_FALSE(r.bOk);
    // Searching backwards from position 0 can match only at the very start, so the result is 0
    // when the message begins with the file name and npos otherwise, even if the name turns up
    // later.
    EXPECT_EQ(r.strError.rfind("s.json", 0), 0u) << r.strError;
    EXPECT_NE(r.strError.find(GetParam().pszMessage), std::string::npos) << r.strError;
}

// Places are written as a path with indexes from zero, so modems[1].port is the port of the second
// modem. A syntax error has no such path and gives a line instead: that text has two newlines
// before the missing comma, hence s.json:3:. For a duplicate, the place is that of the second use,
// as in timeline[0].plug[1] for the list [1, 1]. Except for the broken or wrongly shaped texts, a
// row should hold a single mistake, or another message could come first and hide the one it looks
// for.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioRefusal,
    ::testing::Values(
        BadCase{"SyntaxError", "{\n  \"modems\": [\n    {\"deviceId\": \"E\" \"port\": 1}]}", "s.json:3:"},
        BadCase{"Truncated", "{\"modems\": [", "syntax error"}, BadCase{"Empty", "", "syntax error"},
        BadCase{"NotAnObject", "[1, 2]", "top level: expected an object"},
        BadCase{"UnknownTopKey", R"({"modems": [], "timeline": [], "colour": 1})", "colour: unknown key"},
        BadCase{"UnknownModemKey", R"({"modems": [{"deviceId": "E", "port": 1, "speed": 3}], "timeline": []})",
                "modems[0].speed: unknown key"},
        BadCase{"WrongType", R"({"modems": [{"deviceId": "E", "port": "5"}], "timeline": []})",
                "modems[0].port: expected an integer, found string"},
        BadCase{"WrongBool", R"({"modems": [{"deviceId": "E", "port": 5, "wwan": 1}], "timeline": []})",
                "modems[0].wwan: expected true or false"},
        BadCase{"DuplicatePort",
                R"({"modems": [{"deviceId": "E", "port": 5}, {"deviceId": "F", "port": 5}], "timeline": []})",
                "modems[1].port: duplicate port 5 (also used by modems[0])"},
        BadCase{"MissingField", R"({"modems": [{"port": 5}], "timeline": []})",
                "modems[0]: missing field \"deviceId\""},
        BadCase{"MissingTimeline", R"({"modems": []})", "missing field \"timeline\""},
        BadCase{"DuplicateKey", R"({"modems": [{"deviceId": "E", "port": 5, "port": 6}], "timeline": []})",
                "modems[0]: duplicate key \"port\""},
        BadCase{"PortZero", R"({"modems": [{"deviceId": "E", "port": 0}], "timeline": []})", "port 0"},
        BadCase{
            "LongDeviceId",
            R"({"modems": [{"deviceId": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "port": 1}], "timeline": []})",
            "modems[0].deviceId: text is longer than 127"},
        BadCase{"BadPin", R"({"modems": [{"deviceId": "E", "port": 1, "pin": "12a4"}], "timeline": []})",
                "modems[0].pin: code must consist of digits"},
        BadCase{"ShortPuk", R"({"modems": [{"deviceId": "E", "port": 1, "puk": "1234"}], "timeline": []})",
                "modems[0].puk: code must have 8"},
        BadCase{"AttemptsOutOfRange", R"({"modems": [{"deviceId": "E", "port": 1, "pinAttempts": 4}], "timeline": []})",
                "modems[0].pinAttempts: value 4 is out of range 0..3"},
        BadCase{"BadChoice", R"({"modems": [{"deviceId": "E", "port": 1, "cardType": "ruim"}], "timeline": []})",
                "modems[0].cardType: \"ruim\" is not one of"},
        BadCase{"UnknownPortInTimeline", R"({"modems": [{"deviceId": "E", "port": 1}], "timeline": [{"plug": 2}]})",
                "timeline[0].plug: no modem has port 2"},
        BadCase{"TwoActions", R"({"modems": [{"deviceId": "E", "port": 1}], "timeline": [{"plug": 1, "unplug": 1}]})",
                "timeline[0]: a step takes exactly one action"},
        BadCase{"NoAction", R"({"modems": [{"deviceId": "E", "port": 1}], "timeline": [{"after": 3}]})",
                "timeline[0]: missing action"},
        BadCase{"NegativeDelay",
                R"({"modems": [{"deviceId": "E", "port": 1}], "timeline": [{"after": -1, "plug": 1}]})",
                "timeline[0].after: value -1 is out of range"},
        BadCase{"EventWithData", R"({"modems": [], "timeline": [{"event": 20107}]})", "carries data"},
        BadCase{"PortListedTwice", R"({"modems": [{"deviceId": "E", "port": 1}], "timeline": [{"plug": [1, 1]}]})",
                "timeline[0].plug[1]: port 1 is listed twice"},
        BadCase{"BadScriptCommand", R"({"modems": [], "timeline": [], "script": ["wait", "fly away"]})",
                "script[0]: usage: wait"},
        BadCase{"UnknownScriptCommand", R"({"modems": [], "timeline": [], "script": ["fly away"]})",
                "script[0]: unknown command \"fly\""},
        BadCase{"ScriptNotStrings", R"({"modems": [], "timeline": [], "script": [1]})",
                "script[0]: expected a command string"},
        BadCase{"ExpectUnknownPort", R"({"modems": [], "timeline": [], "expect": {"port": 4}})",
                "expect.port: no modem has port 4"},
        BadCase{"RememberedUnknownPort", R"({"modems": [], "timeline": [], "remembered": 4})",
                "remembered: no modem has port 4"},
        BadCase{"StepExpectOnStatus",
                R"({"modems": [], "timeline": [], "script": [{"command": "status", "expect": {"ok": true}}]})",
                "script[0].expect: only a code operation"},
        BadCase{"StepUnknownKey",
                R"({"modems": [], "timeline": [], "script": [{"command": "pin 1234", "expect": {"attempts": 2}}]})",
                "script[0].expect.attempts: unknown key"},
        BadCase{"WaitStepWithCodeCheck",
                R"({"modems": [], "timeline": [], "script": [{"command": "wait ready", "expect": {"ok": true}}]})",
                "script[0].expect.ok: unknown key"},
        BadCase{"StepWithoutCommand", R"({"modems": [], "timeline": [], "script": [{"expect": {}}]})",
                "script[0]: missing field \"command\""},
        BadCase{"StepCommandNotString", R"({"modems": [], "timeline": [], "script": [{"command": 5}]})",
                "script[0].command: expected a command string, found number"},
        BadCase{"StepBadCommand", R"({"modems": [], "timeline": [], "script": [{"command": "fly away"}]})",
                "script[0].command: unknown command \"fly\""},
        BadCase{
            "StepAttemptsOutOfRange",
            R"({"modems": [], "timeline": [], "script": [{"command": "pin 1234", "expect": {"attemptsLeft": 256}}]})",
            "script[0].expect.attemptsLeft: value 256 is out of range -1..255"},
        BadCase{"NoticesNotAList", R"({"modems": [], "timeline": [], "expect": {"notices": 12}})",
                "expect.notices: expected an array of codes, found number"},
        BadCase{"NoticeOutOfRange", R"({"modems": [], "timeline": [], "expect": {"notices": [12, 20]}})",
                "expect.notices[1]: value 20 is out of range 0..19"},
        BadCase{"EventOutOfRange", R"({"modems": [], "timeline": [], "expect": {"events": [19999]}})",
                "expect.events[0]: value 19999 is out of range 20001..20599"},
        BadCase{"NulInText", "{\"modems\": [{\"deviceId\": \"E\\u0000F\", \"port\": 1}], \"timeline\": []}",
                "zero character"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.pszName); });

// Integers outside a field's range, also those beyond the 64-bit range
// (kept by the parser as unsigned or as floating point), are refused with
// the field's place and never wrapped.
INSTANTIATE_TEST_SUITE_P(
    IntegerRange, ScenarioRefusal,
    ::testing::Values(
        BadCase{"PortTwoToThe64Minus1",
                R"({"modems": [{"deviceId": "E", "port": 18446744073709551615}], "timeline": []})",
                "s.json: modems[0].port: value 18446744073709551615 is out of range -2147483647..2147483647"},
        BadCase{"PortTwoToThe63", R"({"modems": [{"deviceId": "E", "port": 9223372036854775808}], "timeline": []})",
                "modems[0].port: value 9223372036854775808 is out of range"},
        BadCase{"PortAboveInt32", R"({"modems": [{"deviceId": "E", "port": 2147483648}], "timeline": []})",
                "modems[0].port: value 2147483648 is out of range -2147483647..2147483647"},
        BadCase{"PortInt32Min", R"({"modems": [{"deviceId": "E", "port": -2147483648}], "timeline": []})",
                "modems[0].port: value -2147483648 is out of range"},
        BadCase{"PortBelowInt64", R"({"modems": [{"deviceId": "E", "port": -9223372036854775809}], "timeline": []})",
                "modems[0].port: value -9223372036854775809 does not fit in 64 bits"},
        BadCase{"ExtraBeyond64Bits",
                R"({"modems": [{"deviceId": "E", "port": 1, "extra": 99999999999999999999}], "timeline": []})",
                "modems[0].extra: value 99999999999999999999 does not fit in 64 bits"},
        BadCase{"SimStatusAbove255", R"({"modems": [{"deviceId": "E", "port": 1, "sim": 256}], "timeline": []})",
                "modems[0].sim: value 256 is out of range 0..255"},
        BadCase{"SimStatusWrapping",
                R"({"modems": [{"deviceId": "E", "port": 1, "sim": 18446744073709551615}], "timeline": []})",
                "modems[0].sim: value 18446744073709551615 is out of range 0..255"},
        BadCase{"NegativeAttempts", R"({"modems": [{"deviceId": "E", "port": 1, "pukAttempts": -1}], "timeline": []})",
                "modems[0].pukAttempts: value -1 is out of range 0..10"},
        BadCase{"FractionalPort", R"({"modems": [{"deviceId": "E", "port": 5.5}], "timeline": []})",
                "modems[0].port: expected an integer, found number"},
        BadCase{"PortListWrapping",
                R"({"modems": [{"deviceId": "E", "port": -1}], "timeline": [{"plug": [18446744073709551615]}]})",
                "timeline[0].plug[0]: value 18446744073709551615 is out of range"},
        BadCase{"PortListFraction", R"({"modems": [{"deviceId": "E", "port": 1}], "timeline": [{"plug": [1.5]}]})",
                "timeline[0].plug[0]: expected a port number, found number"},
        BadCase{"UnplugWrapping",
                R"({"modems": [{"deviceId": "E", "port": -1}], "timeline": [{"unplug": 18446744073709551615}]})",
                "timeline[0].unplug: value 18446744073709551615 is out of range"},
        BadCase{"EventWrapping", R"({"modems": [], "timeline": [{"event": 18446744073709551615}]})",
                "timeline[0].event: value 18446744073709551615 is out of range 20001..20599"},
        BadCase{"TimeoutWrapping", R"({"modems": [], "timeline": [], "timeoutMs": 18446744073709551615})",
                "timeoutMs: value 18446744073709551615 is out of range 100..600000"},
        BadCase{
            "ExpectPortWrapping",
            R"({"modems": [{"deviceId": "E", "port": -1}], "timeline": [], "expect": {"port": 18446744073709551615}})",
            "expect.port: value 18446744073709551615 is out of range"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.pszName); });

// Counterpart of the IntegerRange table: the last accepted values, where that table has the first
// refused ones. The lower limits differ by one, as a port stops at -2147483647 while "extra" goes
// down to -2147483648.
TEST(ScenarioLoader, IntegersAtTheEdgesOfTheirRangesAreTaken)
{
    const LoadResult r = Parse(R"({"modems": [
        {"deviceId": "E", "port": 2147483647, "extra": -2147483648, "sim": 0},
        {"deviceId": "F", "port": -2147483647, "extra": 2147483647, "sim": 255}],
      "timeline": [{"plug": [2147483647, -2147483647]}], "timeoutMs": 600000})");
    ASSERT_TRUE(r.bOk) << r.strError;
    EXPECT_EQ(r.scenario.lstModems[0].iPort, 2147483647);
    // Written as a subtraction because the minus sign is not part of a C++ literal, and 2147483648
    // alone does not fit a 32-bit int.
    EXPECT_EQ(r.scenario.lstModems[0].iExtra, -2147483647 - 1);
    EXPECT_EQ(r.scenario.lstModems[1].iPort, -2147483647);
    EXPECT_EQ(r.scenario.lstModems[1].iExtra, 2147483647);
    EXPECT_EQ(r.scenario.lstModems[1].nSimStatus, 255);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma in the list would split the macro's arguments.
    EXPECT_EQ(r.scenario.lstTimeline[0].lstPorts, (std::vector<int>{2147483647, -2147483647}));
    EXPECT_EQ(r.scenario.nTimeoutMs, 600000);
}

// A script step is either a plain string or an object with "command" and an optional "expect".
// Both forms are mixed here to show that they end up in the same two lists.
TEST(ScenarioLoader, ReadsWhatTheRunMustShowOnTheWay)
{
    const LoadResult r = Parse(R"({"modems": [], "timeline": [],
      "script": ["wait pin", {"command": "pin 0000", "expect": {"ok": false, "attemptsLeft": 2, "code": 16}},
                 {"command": "puk 12345678 4321", "expect": {"attemptsLeft": -1}},
                 {"command": "wait ready 500", "expect": {"timedOut": true}}, {"command": "quit"}],
      "expect": {"notices": [12, 13], "events": [20509, 20102]}})");
    ASSERT_TRUE(r.bOk) << r.strError;
    // Only the command text lands in this list, whichever form the step had; its expectations are
    // kept apart.
    EXPECT_EQ(r.scenario.lstScript,
              (std::vector<std::string>{"wait pin", "pin 0000", "puk 12345678 4321", "wait ready 500", "quit"}));
    // Runs parallel to lstScript, one entry per step, so that the same index serves both. Steps
    // without expectations still need an entry, or the later ones would shift onto the wrong
    // command.
    ASSERT_EQ(r.scenario.lstStepExpect.size(), 5u);
    const StepExpectation& none = r.scenario.lstStepExpect[0];
    EXPECT_FALSE(none.bHasOk || none.bHasAttemptsLeft || none.bHasCode || none.bTimedOut);
    const StepExpectation& pin = r.scenario.lstStepExpect[1];
    EXPECT_TRUE(pin.bHasOk);
    // Has to be read together with bHasOk: false here means the step must fail, whereas in the
    // step at index 2 "ok" was never given and nothing is demanded.
    EXPECT_FALSE(pin.bOk);
    EXPECT_TRUE(pin.bHasAttemptsLeft);
    EXPECT_EQ(pin.nAttemptsLeft, 2);
    EXPECT_TRUE(pin.bHasCode);
    EXPECT_EQ(pin.nCode, 16);
    EXPECT_FALSE(r.scenario.lstStepExpect[2].bHasOk);
    // -1 is a legal expectation, as the accepted range is -1..255. It therefore cannot double as a
    // mark for "not given", which is what bHasAttemptsLeft is for.
    EXPECT_EQ(r.scenario.lstStepExpect[2].nAttemptsLeft, -1);
    EXPECT_TRUE(r.scenario.lstStepExpect[3].bTimedOut);
    EXPECT_EQ(r.scenario.expect.lstNotices, (std::vector<int>{12, 13}));
    // The order of the text is kept, with 20509 ahead of the smaller 20102.
    EXPECT_EQ(r.scenario.expect.lstEvents, (std::vector<int>{20509, 20102}));
}

TEST(ScenarioLoader, ANulByteIsRefusedWhereItIs)
{
    // A whole document, then a NUL and garbage: the parser alone stops at the NUL.
    const std::string text = std::string("{\"modems\": [],\n \"timeline\": []}") + '\0' + "garbage";
    const LoadResult r = Parse(text);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.strError, "s.json:2:17: syntax error: a NUL byte (not text)");
}

// Numbers the parser cannot hold as written, beyond 64 bits or beyond a
// double, are refused at their place and shown as written (a long one cut).
TEST(ScenarioLoader, NumbersBeyondTheRangeAreShownAsWritten)
{
    const std::string digits5000 = "1" + std::string(4999, '7');
    const struct {
        const char* pszName;
        std::string strText;
        std::string strError;
    } cases[] = {
        {"TwentyFiveDigits", R"({"modems": [{"deviceId": "E", "port": 1234567890123456789012345}], "timeline": []})",
         "s.json: modems[0].port: value 1234567890123456789012345 does not fit in 64 bits"},
        {"InAList", R"({"modems": [], "timeline": [{"plug": [1, -123456789012345678901234]}]})",
         "s.json: timeline[0].plug[1]: value -123456789012345678901234 does not fit in 64 bits"},
        {"FiveThousandDigits", "{\"modems\": [], \"timeline\": [], \"timeoutMs\": " + digits5000 + "}",
         "s.json: timeoutMs: value 1777777777777777777777777777777777777777... (5000 digits) does not fit in 64 "
         "bits"},
        {"BeyondADouble", R"({"modems": [{"deviceId": "E", "port": 1, "extra": 1e999}], "timeline": []})",
         "s.json: modems[0].extra: value 1e999 is beyond the range of a number"},
        {"BeyondADoubleInAList", R"({"modems": [], "timeline": [{"plug": [1, -2.5E+400]}]})",
         "s.json: timeline[0].plug[1]: value -2.5E+400 is beyond the range of a number"},
        {"AtTheTopLevel", "1e999", "s.json: top level: value 1e999 is beyond the range of a number"},
    };
    for (const auto& c : cases) {
        const LoadResult r = Parse(c.strText);
        EXPECT_FALSE(r.bOk) << c.pszName;
        EXPECT_EQ(r.strError, c.strError) << c.pszName;
    }
}

// A syntax error names the bytes it stopped at; those that are not UTF-8
// are shown as \xNN, so the message is text whatever the file holds.
TEST(ScenarioLoader, SyntaxErrorsShowInvalidBytesEscaped)
{
    const struct {
        const char* pszName;
        std::string strText;
        const char* pszShown;
    } cases[] = {
        {"Latin1InText", "{\"name\": \"caf\xE9\"}", "\\xE9"},
        {"StrayContinuation", "{\"modems\": [\x80]}", "\\x80"},
        {"CutSequence", "{\"name\": \"\xE2\x82\"}", "\\xE2\\x82"},
        {"BareByteOutsideText", "{\xFF}", "\\xFF"},
    };
    for (const auto& c : cases) {
        const LoadResult r = Parse(c.strText);
        EXPECT_FALSE(r.bOk) << c.pszName;
        EXPECT_NE(r.strError.find("syntax error"), std::string::npos) << c.pszName << ": " << r.strError;
        EXPECT_NE(r.strError.find(c.pszShown), std::string::npos) << c.pszName << ": " << r.strError;
        for (unsigned char byte : r.strError)
            EXPECT_LT(byte, 0x80) << c.pszName << ": a raw byte in " << r.strError;
    }
}

// An unreadable path must come back as an ordinary refusal that holds the full path, not as an
// exception.
TEST(ScenarioLoader, MissingFileIsNamed)
{
    const LoadResult r = LoadScenarioFile("/nonexistent/dir/s.json");
    EXPECT_FALSE(r.bOk);
    EXPECT_NE(r.strError.find("/nonexistent/dir/s.json: cannot open"), std::string::npos) << r.strError;
}

TEST(ScenarioLoader, OversizedFileIsRefused)
{
    // The temporary directory may be shared by test runs going on at the same time; a random
    // number in the name keeps them from overwriting each other's file.
    std::random_device random;
    const std::string path = ::testing::TempDir() + "big-scenario-" + std::to_string(random()) + ".json";
    {
        // The inner block matters: the stream's destructor flushes and closes the file before the
        // loader opens it. Otherwise the end of the text could still sit in the buffer.
        std::ofstream out(path);
        // The filler alone is as long as the limit, so the JSON around it takes the file over. The
        // document is otherwise well formed and uses known keys, which leaves its size as the only
        // reason to refuse it.
        out << "{\"modems\": [], \"timeline\": [], \"description\": \"" << std::string(kMaxScenarioBytes, 'x') << "\"}";
    }
    const LoadResult r = LoadScenarioFile(path);
    EXPECT_FALSE(r.bOk);
    EXPECT_NE(r.strError.find("larger than"), std::string::npos) << r.strError;
    // Reached even when a check above fails, because EXPECT, unlike ASSERT, does not leave the
    // test.
    std::filesystem::remove(path);
}

TEST(ScenarioLoader, EveryExampleLoads)
{
    int count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::u8path(testsupport::NativePath(DMP_EXAMPLES_DIR)))) {
        // Other files may lie beside the examples and are not counted.
        if (entry.path().extension() != ".json")
            continue;
        ++count;
        const LoadResult r = LoadScenarioFile(entry.path().string());
        EXPECT_TRUE(r.bOk) << r.strError;
        // Stricter than the loader, which accepts a scenario without "expect"; an example has to
        // state its outcome.
        EXPECT_TRUE(r.scenario.expect.bHasReady) << entry.path() << " says nothing about how it ends";
        EXPECT_FALSE(r.scenario.lstScript.empty()) << entry.path() << " has no script and would wait for input";
    }
    // Guards against a pass with nothing tested: in an empty or wrong directory the loop would run
    // no checks at all. Removing examples below eight means lowering this number too.
    EXPECT_GE(count, 8);
}

// The table of documents that docs/scenario.schema.json is checked against:
// the loader takes and refuses the same ones.
TEST(ScenarioLoader, TakesAndRefusesWhatTheSchemaDoes)
{
    std::ifstream in(std::filesystem::u8path(testsupport::NativePath(DMP_SCHEMA_CASES)));
    ASSERT_TRUE(in) << DMP_SCHEMA_CASES;
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json cases = nlohmann::json::parse(text.str());
    // A table cut down by accident would otherwise pass, since the loop below checks only the rows
    // it finds.
    ASSERT_GE(cases.size(), 20u);
    for (const nlohmann::json& c : cases) {
        // The loader takes text, so each parsed case is written out again first. For that reason
        // syntax errors and duplicate keys cannot be tested through this table; the BadCase rows
        // cover them.
        const LoadResult r = Parse(c.at("scenario").dump());
        // Compared in both directions: a document the schema allows must load, and one it forbids
        // must be refused. A row that lacks one of the keys makes at() throw, which fails the
        // test.
        EXPECT_EQ(r.bOk, c.at("valid").get<bool>()) << c.at("name").get<std::string>() << ": " << r.strError;
    }
}

// One console line and its expected outcome. The verb counts only when bOk is true; in a refused
// row it is a filler, as with Empty for "dance".
struct CommandCase {
    const char* pszLine;
    bool bOk;
    CommandVerb verb;
};

// The quotes make an empty line and outer spaces visible, as in "  use 7 ".
std::ostream& operator<<(std::ostream& os, const CommandCase& c)
{
    return os << "\"" << c.pszLine << "\"";
}

class HostCommandParse : public ::testing::TestWithParam<CommandCase> {};

TEST_P(HostCommandParse, AcceptsOrRefuses)
{
    HostCommand command;
    std::string error;
    // The parser reports through its return value and fills the command or the error text it is
    // handed.
    EXPECT_EQ(ParseHostCommand(GetParam().pszLine, command, error), GetParam().bOk) << GetParam().pszLine;
    if (GetParam().bOk)
        EXPECT_EQ(command.verb, GetParam().verb) << GetParam().pszLine;
    else
        EXPECT_FALSE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostCommandParse,
    ::testing::Values(
        CommandCase{"list", true, CommandVerb::List}, CommandCase{"  use 7 ", true, CommandVerb::Use},
        CommandCase{"use 0", false, CommandVerb::Use}, CommandCase{"use x", false, CommandVerb::Use},
        CommandCase{"pin 1234", true, CommandVerb::Pin}, CommandCase{"pin 12", false, CommandVerb::Pin},
        CommandCase{"pin 12345678901234567", false, CommandVerb::Pin},
        CommandCase{"puk 12345678 1234", true, CommandVerb::Puk}, CommandCase{"puk 12345678", false, CommandVerb::Puk},
        CommandCase{"change-pin 1234 4321", true, CommandVerb::ChangePin},
        CommandCase{"enable-pin 1234", true, CommandVerb::EnablePin},
        CommandCase{"disable-pin 1234", true, CommandVerb::DisablePin},
        CommandCase{"offline on", true, CommandVerb::Offline},
        CommandCase{"offline maybe", false, CommandVerb::Offline}, CommandCase{"status", true, CommandVerb::Status},
        CommandCase{"status now", false, CommandVerb::Status}, CommandCase{"wait ready 500", true, CommandVerb::Wait},
        CommandCase{"wait ready -5", false, CommandVerb::Wait}, CommandCase{"wait tea", false, CommandVerb::Wait},
        CommandCase{"sleep 10", true, CommandVerb::Sleep}, CommandCase{"quit", true, CommandVerb::Quit},
        CommandCase{"", true, CommandVerb::Empty}, CommandCase{"# note", true, CommandVerb::Empty},
        CommandCase{"dance", false, CommandVerb::Empty},
        // The numbers: decimal digits with an optional '-', in the verb's range.
        CommandCase{"use -7", true, CommandVerb::Use}, CommandCase{"use +7", false, CommandVerb::Use},
        CommandCase{"use -", false, CommandVerb::Use}, CommandCase{"use 2147483647", true, CommandVerb::Use},
        CommandCase{"use -2147483647", true, CommandVerb::Use}, CommandCase{"use -2147483648", false, CommandVerb::Use},
        CommandCase{"use 2147483648", false, CommandVerb::Use},
        CommandCase{"use 000000000007", false, CommandVerb::Use}, CommandCase{"use 7x", false, CommandVerb::Use},
        CommandCase{"sleep 0", true, CommandVerb::Sleep}, CommandCase{"sleep 600000", true, CommandVerb::Sleep},
        CommandCase{"sleep 600001", false, CommandVerb::Sleep}, CommandCase{"wait ready 0", false, CommandVerb::Wait},
        CommandCase{"wait ready 600000", true, CommandVerb::Wait}),
    [](const ::testing::TestParamInfo<CommandCase>& info) {
        return testsupport::ParamName(info.param.pszLine) + (info.param.bOk ? "_accepted" : "_refused");
    });

// A scenario's script speaks the console's language: the PIN2 operations and
// live control of the modems, in any letter case; a bad control line is
// refused with its place.
TEST(ScenarioLoader, ScriptTakesTheConsoleCommands)
{
    const LoadResult r = Parse(R"({"modems": [{"deviceId": "A1010", "port": 5}], "timeline": [],
      "script": ["plug 5", "wait ready", "PIN2 5678", "remove-sim 5", "insert-sim 5", "event 20001",
                 "unplug 5", "quit"]})");
    ASSERT_TRUE(r.bOk) << r.strError;
    // All eight lines are kept, the upper-case PIN2 among them. The timeline is empty, so the
    // modem is plugged in by the script itself.
    EXPECT_EQ(r.scenario.lstScript.size(), 8u);

    // The first line is valid, so the refusal has to point at index 1 and not simply at the start
    // of the script.
    const LoadResult bad = Parse(R"({"modems": [{"deviceId": "A1010", "port": 5}], "timeline": [],
      "script": ["plug 5", "remove-sim 5 6"]})");
    ASSERT_FALSE(bad.bOk);
    EXPECT_NE(bad.strError.find("script[1]"), std::string::npos) << bad.strError;
    // The command parser's own explanation must survive inside the loader's message, next to the
    // place.
    EXPECT_NE(bad.strError.find("remove-sim: expected one port"), std::string::npos) << bad.strError;
}
