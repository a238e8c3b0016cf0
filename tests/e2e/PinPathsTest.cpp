// One SIM card, two ways to its codes: the same PIN sequence on a modem
// whose PIN operations take the AT commands and on a WWAN modem whose take
// the Mobile Broadband service ends step by step the same, with the
// outcomes and attempts a SIM card gives.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "E2eInstall.h"

using namespace e2e;

namespace {

// A record's field, or the fallback when it is missing or null (the host
// writes every key of a record type, null where it does not apply).
template <typename T>
T ValueOr(const nlohmann::json& record, const char* key, T fallback)
{
    const auto found = record.find(key);
    return found == record.end() || found->is_null() ? fallback : found->get<T>();
}

// One code operation and what the card answers. attempts -1: the operation
// reports none.
struct PinStep {
    const char* command;
    bool ok;
    int attempts;
};

// PIN "1234", PUK "12345678", PIN asked at start.
const PinStep kSteps[] = {
    {"pin 0000", false, 2},
    {"puk 12345678 4321", false, 0}, // no unblock while PIN attempts remain
    {"pin 0000", false, 1},
    {"pin 0000", false, 0},          // the third wrong PIN: the PUK is asked
    {"pin 1234", false, 10},         // the right PIN is no use now
    {"puk 11111111 4321", false, 9}, // a wrong PUK costs a PUK attempt
    {"puk 12345678 4321", true, -1}, // the right PUK sets the new PIN
    {"change-pin 0000 5678", false, -1},
    {"change-pin 4321 5678", true, -1},
    {"disable-pin 0000", false, -1},
    {"disable-pin 5678", true, -1},
    {"enable-pin 5678", true, -1},
};

struct Outcome {
    std::vector<std::pair<bool, int>> lstResults; // per step: ok, attempts left (-1: none)
    nlohmann::json status;                        // the last status record
    std::string strOut;
};

Outcome RunSequence(bool wwan)
{
    CInstall install;
    nlohmann::json scenario = {{"modems",
                                {{{"deviceId", "ACME K300"},
                                  {"port", 6},
                                  {"pinEnabled", true},
                                  {"pin", "1234"},
                                  {"puk", "12345678"},
                                  {"wwan", wwan}}}},
                               {"timeline", {{{"after", 50}, {"plug", 6}}}},
                               {"timeoutMs", 30000}};
    nlohmann::json script = nlohmann::json::array({"wait pin"});
    for (const PinStep& step : kSteps) {
        script.push_back(step.command);
        if (std::string(step.command).rfind("puk 12345678", 0) == 0 && step.ok)
            script.push_back("wait ready");
    }
    script.push_back("status");
    script.push_back("quit");
    scenario["script"] = script;
    install.Write("card.json", scenario.dump());
    const RunResult run = install.Run({"--json", install.Dir() + "card.json"});

    Outcome outcome;
    outcome.strOut = run.strOut + run.strErr;
    std::istringstream lines(run.strOut);
    std::string line;
    while (std::getline(lines, line)) {
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_object())
            continue;
        const std::string type = record.value("type", "");
        if (type == "result")
            outcome.lstResults.emplace_back(ValueOr(record, "ok", false), ValueOr(record, "attemptsLeft", -1));
        else if (type == "status")
            outcome.status = record;
    }
    return outcome;
}

} // namespace

TEST(PinPaths, AtAndMobileBroadbandGiveTheSameAnswersOfOneCard)
{
    const Outcome at = RunSequence(false);
    const Outcome mbn = RunSequence(true);
    const size_t count = sizeof(kSteps) / sizeof(kSteps[0]);
    ASSERT_EQ(at.lstResults.size(), count) << at.strOut;
    ASSERT_EQ(mbn.lstResults.size(), count) << mbn.strOut;
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(kSteps[i].command);
        EXPECT_EQ(at.lstResults[i].first, kSteps[i].ok) << "AT path";
        EXPECT_EQ(mbn.lstResults[i].first, kSteps[i].ok) << "Mobile Broadband path";
        EXPECT_EQ(at.lstResults[i].second, kSteps[i].attempts) << "AT path";
        EXPECT_EQ(mbn.lstResults[i].second, kSteps[i].attempts) << "Mobile Broadband path";
    }
    // The card ends the same: PIN on, and after the right PUK the PUK has
    // its ten attempts back; the wrong change and the wrong disable were
    // each followed by a right code.
    for (const Outcome* outcome : {&at, &mbn}) {
        SCOPED_TRACE(outcome->strOut);
        EXPECT_EQ(ValueOr(outcome->status, "ready", false), true);
        EXPECT_EQ(ValueOr(outcome->status, "pinAttempts", -1), 3);
        EXPECT_EQ(ValueOr(outcome->status, "pukAttempts", -1), 10);
        EXPECT_EQ(ValueOr(outcome->status, "pinEnabled", false), true);
    }
}
