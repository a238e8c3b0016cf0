#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "HostCommand.h"
#include "ParamNames.h"
#include "ScenarioLoader.h"
#include "TestOs.h"

using namespace simscenario;

namespace {

const char* kMinimal = R"({"modems": [{"deviceId": "A1010", "port": 5}], "timeline": [{"plug": 5}]})";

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
    EXPECT_EQ(m.nCardType, kCardSim);
    EXPECT_EQ(m.nSimStatus, kSimStatusPresent);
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
    EXPECT_EQ(m.nCardType, kCardUim);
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

struct BadCase {
    const char* pszName;
    const char* pszText;
    const char* pszMessage; // must appear in the refusal
};

std::ostream& operator<<(std::ostream& os, const BadCase& c)
{
    return os << c.pszName;
}

class ScenarioRefusal : public ::testing::TestWithParam<BadCase> {};

TEST_P(ScenarioRefusal, NamesFileAndPlace)
{
    const LoadResult r = Parse(GetParam().pszText);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.strError.rfind("s.json", 0), 0u) << r.strError;
    EXPECT_NE(r.strError.find(GetParam().pszMessage), std::string::npos) << r.strError;
}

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
        BadCase{"NulInText", "{\"modems\": [{\"deviceId\": \"E\\u0000F\", \"port\": 1}], \"timeline\": []}",
                "zero character"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.pszName); });

TEST(ScenarioLoader, MissingFileIsNamed)
{
    const LoadResult r = LoadScenarioFile("/nonexistent/dir/s.json");
    EXPECT_FALSE(r.bOk);
    EXPECT_NE(r.strError.find("/nonexistent/dir/s.json: cannot open"), std::string::npos) << r.strError;
}

TEST(ScenarioLoader, OversizedFileIsRefused)
{
    std::random_device random;
    const std::string path = ::testing::TempDir() + "big-scenario-" + std::to_string(random()) + ".json";
    {
        std::ofstream out(path);
        out << "{\"modems\": [], \"timeline\": [], \"description\": \"" << std::string(kMaxScenarioBytes, 'x') << "\"}";
    }
    const LoadResult r = LoadScenarioFile(path);
    EXPECT_FALSE(r.bOk);
    EXPECT_NE(r.strError.find("larger than"), std::string::npos) << r.strError;
    std::filesystem::remove(path);
}

TEST(ScenarioLoader, EveryExampleLoads)
{
    int count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::u8path(testsupport::NativePath(DMP_EXAMPLES_DIR)))) {
        if (entry.path().extension() != ".json")
            continue;
        ++count;
        const LoadResult r = LoadScenarioFile(entry.path().string());
        EXPECT_TRUE(r.bOk) << r.strError;
        EXPECT_TRUE(r.scenario.expect.bHasReady) << entry.path() << " says nothing about how it ends";
        EXPECT_FALSE(r.scenario.lstScript.empty()) << entry.path() << " has no script and would wait for input";
    }
    EXPECT_GE(count, 8);
}

struct CommandCase {
    const char* pszLine;
    bool bOk;
    CommandVerb verb;
};

std::ostream& operator<<(std::ostream& os, const CommandCase& c)
{
    return os << "\"" << c.pszLine << "\"";
}

class HostCommandParse : public ::testing::TestWithParam<CommandCase> {};

TEST_P(HostCommandParse, AcceptsOrRefuses)
{
    HostCommand command;
    std::string error;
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
        CommandCase{"dance", false, CommandVerb::Empty}),
    [](const ::testing::TestParamInfo<CommandCase>& info) {
        return testsupport::ParamName(info.param.pszLine) + (info.param.bOk ? "_accepted" : "_refused");
    });
