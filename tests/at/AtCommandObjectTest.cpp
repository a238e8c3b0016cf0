// The command object against the emulated modem: each operation's answer,
// error and attempts in the numbers the plug-in reads (the simulator's table).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AtModemFixture.h"

namespace {

using attest::AcmeModem;
using attest::AtModemFixture;

// Values the plug-in relies on, written from its documents.
constexpr int kRequestNone = 8;
constexpr int kRequestPin = 1;
constexpr int kRequestPuk = 2;
constexpr int kWrongCode = 16;
constexpr int kPukRequired = 12;
// Expected when the new code is malformed; a malformed current PIN or PUK gives kWrongCode
// instead.
constexpr int kBadNewCode = 25;
constexpr int kNoSim = 10;
constexpr int kSimBusy = 14;
// A silent modem gives this for the SIM status and for entering a code, while the PIN request
// query gives kSimBusy for the same silence.
constexpr int kNotNow = 10002;
constexpr int kNoDevice = 4;

class CommandObjectTest : public AtModemFixture {};

// With +CPINR, without it, and with only its named form (AT+CPINR="SIM PIN"):
// the attempts left come out the same.
enum class Cpinr { Bare, None, NamedOnly };

class PinFlowTest : public AtModemFixture, public ::testing::WithParamInterface<Cpinr> {
protected:
    void SetUp() override
    {
        emuat::AtFaults faults;
        faults.bNoCpinr = GetParam() == Cpinr::None;
        faults.bCpinrNamedOnly = GetParam() == Cpinr::NamedOnly;
        StartModem(AcmeModem(), faults);
    }
};

// Follows one card through its whole life: three wrong PINs block it, a wrong PUK costs one PUK
// attempt, and the right PUK sets a new PIN and restores both counts. The steps build on each
// other and can't be reordered.
TEST_P(PinFlowTest, WrongPinsCostAttemptsUntilThePukIsAsked)
{
    int value = -1;
    int error = -1;
    ASSERT_TRUE(m_command.QueryPinRequest(0, &value, &error));
    EXPECT_EQ(value, kRequestPin);

    // Starts at a value no answer here gives, so an output left unwritten shows up.
    unsigned char attempts = 99;
    int code = -1;
    EXPECT_FALSE(m_command.VerifyPin(0, "1111", &attempts, &code));
    EXPECT_EQ(code, kWrongCode);
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(m_command.VerifyPin(0, "1111", &attempts, &code));
    EXPECT_EQ(attempts, 1);
    // The third wrong PIN uses the last attempt, so the error changes from wrong code to PUK
    // required in this same call, not in the next one.
    EXPECT_FALSE(m_command.VerifyPin(0, "1111", &attempts, &code));
    EXPECT_EQ(code, kPukRequired);
    EXPECT_EQ(attempts, 0);

    unsigned char state = 0;
    unsigned char second = 0;
    char text[128] = {0};
    ASSERT_TRUE(m_command.GetPinState(&state, &second, text, &error));
    EXPECT_EQ(state, 3);
    EXPECT_EQ(second, 10);
    EXPECT_STREQ(text, "SIM PUK");
    ASSERT_TRUE(m_command.QueryPinRequest(0, &value, &error));
    EXPECT_EQ(value, kRequestPuk);

    // The new PIN is well formed, so the failure comes from the PUK. The attempts reported now are
    // those of the PUK: 10 less 1 is 9.
    EXPECT_FALSE(m_command.UnblockPin(0, "11111111", "4321", &attempts, &code));
    EXPECT_EQ(code, kWrongCode);
    EXPECT_EQ(attempts, 9);
    EXPECT_TRUE(m_command.UnblockPin(0, "24681357", "4321", &attempts, &code));
    EXPECT_EQ(code, 0);

    ASSERT_TRUE(m_command.QueryPinRequest(0, &value, &error));
    EXPECT_EQ(value, kRequestNone);
    unsigned char pinLeft = 0;
    unsigned char pukLeft = 0;
    int enabled = -1;
    // Both counts are full again: the PIN went from 0 back to 3 and the PUK from 9 back to 10.
    ASSERT_TRUE(m_command.GetPinInfo(0, &pinLeft, &pukLeft, &enabled, &error));
    EXPECT_EQ(pinLeft, 3);
    EXPECT_EQ(pukLeft, 10);
    EXPECT_EQ(enabled, 1);
}

TEST_P(PinFlowTest, TheRightPinOpensTheCardAndResetsTheCount)
{
    unsigned char attempts = 0;
    int code = -1;
    // Spends one attempt first, so that the 3 found later proves a reset and not a count that was
    // never touched.
    EXPECT_FALSE(m_command.VerifyPin(0, "1111", &attempts, &code));
    EXPECT_TRUE(m_command.EnterSimCode(0, "2468", &code));
    EXPECT_EQ(code, 0);
    unsigned char pinLeft = 0;
    unsigned char pukLeft = 0;
    int enabled = 0;
    int error = 0;
    ASSERT_TRUE(m_command.GetPinInfo(0, &pinLeft, &pukLeft, &enabled, &error));
    EXPECT_EQ(pinLeft, 3);
    EXPECT_TRUE(m_command.IsSimReady());
}

INSTANTIATE_TEST_SUITE_P(Cpinr, PinFlowTest, ::testing::Values(Cpinr::Bare, Cpinr::None, Cpinr::NamedOnly),
                         [](const ::testing::TestParamInfo<Cpinr>& info) {
                             return info.param == Cpinr::Bare   ? "WithCpinr"
                                    : info.param == Cpinr::None ? "WithoutCpinr"
                                                                : "WithNamedCpinrOnly";
                         });

// A modem that knows only the named form is asked for the codes by name; its
// counts are the card's own, not the module's: one wrong PIN entered on
// another path shows.
TEST_F(CommandObjectTest, TheNamedCpinrIsAskedWhenTheBareOneIsRefused)
{
    emuat::AtFaults faults;
    faults.bCpinrNamedOnly = true;
    StartModem(AcmeModem(), faults);
    // A wrong PIN the module does not see: only the card's count can know it.
    ASSERT_TRUE(Session().Channel().Run({"AT+CPIN=\"1111\"", "", ""}, 5000).IsCme(kWrongCode));
    unsigned char pinLeft = 0;
    unsigned char pukLeft = 0;
    int enabled = -1;
    int error = -1;
    ASSERT_TRUE(m_command.GetPinInfo(0, &pinLeft, &pukLeft, &enabled, &error));
    EXPECT_EQ(pinLeft, 2);
    EXPECT_EQ(pukLeft, 10);
    const std::vector<std::string> commands = m_pModem->Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+CPINR=\"SIM PIN\""), commands.end());
    // The form is remembered: the bare one is not tried again.
    unsigned char attempts = 0;
    int code = 0;
    EXPECT_FALSE(m_command.VerifyPin(0, "1111", &attempts, &code));
    EXPECT_EQ(attempts, 1);
    const std::vector<std::string> later = m_pModem->Commands();
    EXPECT_EQ(std::count(later.begin(), later.end(), "AT+CPINR"), 1);
}

// A bad code must be stopped before it reaches the port, where it would cost an attempt. A quote
// or a CR could also end the argument early: "1234\rAT+CFUN=0" would put a second command on the
// line.
TEST_F(CommandObjectTest, RefusesMalformedCodesBeforeSendingAnything)
{
    StartModem(AcmeModem());
    const int before = m_pModem->CommandCount();
    struct Case {
        const char* name;
        std::function<bool(int*)> call;
        int code;
    };
    unsigned char attempts = 0;
    // In the rows for a bad new code the other code is well formed, so kBadNewCode can come from
    // the new one alone. PINs of 3 and 9 digits and PUKs of 7 and 9 digits lie just outside the
    // accepted lengths.
    const Case cases[] = {
        {"short PIN", [&](int* c) { return m_command.VerifyPin(0, "123", &attempts, c); }, kWrongCode},
        {"long PIN", [&](int* c) { return m_command.VerifyPin(0, "123456789", &attempts, c); }, kWrongCode},
        {"letter", [&](int* c) { return m_command.VerifyPin(0, "12a4", &attempts, c); }, kWrongCode},
        {"quote", [&](int* c) { return m_command.VerifyPin(0, "12\"4", &attempts, c); }, kWrongCode},
        {"CR", [&](int* c) { return m_command.EnterSimCode(0, "1234\rAT+CFUN=0", c); }, kWrongCode},
        {"null", [&](int* c) { return m_command.VerifyPin(0, nullptr, &attempts, c); }, kWrongCode},
        {"PUK of 7", [&](int* c) { return m_command.UnblockPin(0, "1234567", "1234", &attempts, c); }, kWrongCode},
        {"PUK of 9", [&](int* c) { return m_command.UnblockPin(0, "123456789", "1234", &attempts, c); }, kWrongCode},
        {"new PIN", [&](int* c) { return m_command.UnblockPin(0, "24681357", "12", &attempts, c); }, kBadNewCode},
        {"change new", [&](int* c) { return m_command.ChangePin(0, "2468", "1\"2,3", c); }, kBadNewCode},
        {"enable", [&](int* c) { return m_command.EnablePin(0, "", c); }, kWrongCode},
        {"disable", [&](int* c) { return m_command.DisablePin(0, "99999\x1a", c); }, kWrongCode},
    };
    for (const Case& c : cases) {
        // Reset for each row, so that a code left by the row before can't pass for an answer.
        int code = -1;
        EXPECT_FALSE(c.call(&code)) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    // Compared once after all rows: a single command sent by any of them would raise the count.
    EXPECT_EQ(m_pModem->CommandCount(), before);
}

TEST_F(CommandObjectTest, AnUnterminatedCodeIsReadNoFurtherThanItsLimit)
{
    StartModem(AcmeModem());
    char code[9];
    // The ninth digit is enough to see that the code is too long, so the check must stop there and
    // not look for a zero beyond the array.
    memset(code, '1', sizeof(code)); // no terminating zero: nine digits are too many
    int result = -1;
    unsigned char attempts = 0;
    EXPECT_FALSE(m_command.VerifyPin(0, code, &attempts, &result));
    EXPECT_EQ(result, kWrongCode);
}

// Uses wrong and right codes, and old and new ones, because a trace could leak a code on a failing
// path as well as on a successful one. The results of the calls don't matter here.
TEST_F(CommandObjectTest, NeverTracesACode)
{
    StartModem(AcmeModem());
    unsigned char attempts = 0;
    int code = 0;
    m_command.VerifyPin(0, "9753", &attempts, &code);
    m_command.VerifyPin(0, "2468", &attempts, &code);
    m_command.ChangePin(0, "2468", "8642", &code);
    m_command.DisablePin(0, "8642", &code);
    m_command.UnblockPin(0, "97531864", "7531", &attempts, &code);
    // With an empty trace the loop below would pass without checking anything.
    ASSERT_FALSE(m_lstTrace.empty());
    for (const std::string& line : m_lstTrace) {
        for (const char* secret : {"9753", "2468", "8642", "97531864", "7531"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

TEST_F(CommandObjectTest, ChangesEnablesAndDisablesThePin)
{
    StartModem(AcmeModem());
    int code = -1;
    ASSERT_TRUE(m_command.EnterSimCode(0, "2468", &code));
    // The current PIN is checked by the card: a well-formed but wrong one is refused, and the PIN
    // stays 2468 for the next call.
    EXPECT_FALSE(m_command.ChangePin(0, "0000", "8642", &code));
    EXPECT_EQ(code, kWrongCode);
    EXPECT_TRUE(m_command.ChangePin(0, "2468", "8642", &code));
    // Works with the new PIN, which also shows that the change took effect.
    EXPECT_TRUE(m_command.DisablePin(0, "8642", &code));
    unsigned char pin = 0;
    unsigned char puk = 0;
    int enabled = -1;
    int error = 0;
    // The state is read back through a query, so the test does not rest on the result of
    // DisablePin alone.
    ASSERT_TRUE(m_command.GetPinInfo(0, &pin, &puk, &enabled, &error));
    EXPECT_EQ(enabled, 0);
    EXPECT_TRUE(m_command.EnablePin(0, "8642", &code));
    ASSERT_TRUE(m_command.GetPinInfo(0, &pin, &puk, &enabled, &error));
    EXPECT_EQ(enabled, 1);
}

// An accepted code leaves the caller's attempts byte as it was and sets the
// code to 0 (hosts read the attempts only after a refusal).
TEST_F(CommandObjectTest, AnAcceptedCodeLeavesTheAttemptsAlone)
{
    StartModem(AcmeModem());
    struct Case {
        const char* name;
        unsigned char kind;
        const char* code;
    };
    const Case cases[] = {{"the PIN the card asks for", 0, "2468"}, {"the PIN2", 1, "1357"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char attempts = 77;
        int code = -1;
        EXPECT_TRUE(m_command.VerifyPin(c.kind, c.code, &attempts, &code));
        EXPECT_EQ(attempts, 77);
        EXPECT_EQ(code, 0);
    }
}

// Index 1 selects the second PIN, which has its own code and its own count. The code of the first
// PIN is wrong there and leaves 2 attempts.
TEST_F(CommandObjectTest, ThePin2IsVerifiedAndChangedOnItsOwn)
{
    StartModem(AcmeModem());
    unsigned char attempts = 0;
    int code = -1;
    EXPECT_FALSE(m_command.VerifyPin(1, "2468", &attempts, &code));
    EXPECT_EQ(code, kWrongCode);
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(m_command.VerifyPin(1, "1357", &attempts, &code));
    EXPECT_TRUE(m_command.ChangePin(1, "1357", "7531", &code));
    EXPECT_TRUE(m_command.VerifyPin(1, "7531", &attempts, &code));
    unsigned char pin = 0;
    unsigned char puk = 0;
    int enabled = 0;
    int error = 0;
    // An index past the two PINs is refused, and so is switching the second PIN on, both with
    // error 50.
    EXPECT_FALSE(m_command.GetPinInfo(2, &pin, &puk, &enabled, &error));
    EXPECT_EQ(error, 50);
    EXPECT_FALSE(m_command.EnablePin(1, "7531", &code));
    EXPECT_EQ(code, 50);
}

TEST_F(CommandObjectTest, TellsTheCardTypeFromTheModemsCapabilities)
{
    const struct {
        int configured;
        int reported;
    } cases[] = {{2, 2}, {1, 1}, {3, 3}};
    // The rows 2 and 1 tell the most, since 3 is also the answer when no modem is in use.
    for (const auto& c : cases) {
        emuscenario::ModemConfig config = AcmeModem();
        config.nCardType = c.configured;
        StartModem(config);
        // The type is read from the SIM and stored in the session first; GetCardType then answers
        // from it. Each round starts a new modem, so this has to be repeated.
        Session().SetCardType(Session().Sim().CardType());
        EXPECT_EQ(m_command.GetCardType(), c.reported) << c.configured;
    }
}

TEST_F(CommandObjectTest, ReportsTheSimLock)
{
    const struct {
        int lock;
        int state;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}};
    // Each lock state needs a modem of its own, as it is part of the configuration given at the
    // start. The outputs begin at values that no row expects.
    for (const auto& c : cases) {
        emuscenario::ModemConfig config = AcmeModem();
        config.nLockState = c.lock;
        StartModem(config);
        int state = -1;
        unsigned char flag = 9;
        int error = -1;
        ASSERT_TRUE(m_command.AutoCheckSimLock(&state, &flag, &error));
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(error, 0);
    }
}

// A missing card is an answer, not a failure: the status query succeeds with 255 and the PIN state
// with "NO SIM", while the PIN request, which needs a card, fails with kNoSim.
TEST_F(CommandObjectTest, AModemWithoutACardSaysSo)
{
    emuscenario::ModemConfig config = AcmeModem();
    config.nSimStatus = 255;
    StartModem(config);
    int status = 0;
    int error = -1;
    ASSERT_TRUE(m_command.GetSimStatus(&status, &error));
    EXPECT_EQ(status, 255);
    int value = 0;
    EXPECT_FALSE(m_command.QueryPinRequest(0, &value, &error));
    EXPECT_EQ(error, kNoSim);
    unsigned char state = 9;
    unsigned char second = 9;
    char text[128] = {0};
    ASSERT_TRUE(m_command.GetPinState(&state, &second, text, &error));
    EXPECT_EQ(state, 0);
    EXPECT_STREQ(text, "NO SIM");
    // True although there is no card, unlike for a card still starting. Code that waits for this
    // must not take it to mean that a card is present.
    EXPECT_TRUE(m_command.IsSimReady());
}

// Here the status query itself fails, so a caller can tell "not known yet" from the successful 255
// of a missing card.
TEST_F(CommandObjectTest, ACardStillStartingIsBusy)
{
    emuscenario::ModemConfig config = AcmeModem();
    config.nSimReadyAfterMs = -1;
    StartModem(config);
    int status = 0;
    int error = 0;
    EXPECT_FALSE(m_command.GetSimStatus(&status, &error));
    EXPECT_EQ(error, kSimBusy);
    int value = 0;
    EXPECT_FALSE(m_command.QueryPinRequest(0, &value, &error));
    EXPECT_EQ(error, kSimBusy);
    EXPECT_FALSE(m_command.IsSimReady());
}

TEST_F(CommandObjectTest, ASilentModemIsAskedAgainNotTakenAsAnswer)
{
    emuat::AtFaults faults;
    faults.bSilent = true;
    StartModemOnVirtualTime(AcmeModem(), faults);
    int status = 0;
    int error = 0;
    EXPECT_FALSE(m_command.GetSimStatus(&status, &error));
    EXPECT_EQ(error, kNotNow);
    int value = 0;
    EXPECT_FALSE(m_command.QueryPinRequest(0, &value, &error));
    EXPECT_EQ(error, kSimBusy);
    int code = 0;
    EXPECT_FALSE(m_command.EnterSimCode(0, "2468", &code));
    EXPECT_EQ(code, kNotNow);
}

// A port that has gone gives kNoDevice for the same status query that gives kNotNow when the modem
// is merely silent, so the two cases stay apart.
TEST_F(CommandObjectTest, AVanishedModemIsNoDevice)
{
    StartModem(AcmeModem());
    m_pModem->Vanish();
    int status = 0;
    int error = 0;
    EXPECT_FALSE(m_command.GetSimStatus(&status, &error));
    EXPECT_EQ(error, kNoDevice);
    unsigned char attempts = 0;
    int code = 0;
    EXPECT_FALSE(m_command.VerifyPin(0, "2468", &attempts, &code));
    EXPECT_EQ(code, kNoDevice);
    int result = 0;
    EXPECT_FALSE(m_command.GprsDetach(0, &result));
}

// StartModem is left out on purpose. The errors differ by operation: the PIN request says
// kNoDevice while the SIM status says kNotNow, and the card type still answers with 3.
TEST_F(CommandObjectTest, WithoutAModemInUseEveryOperationFails)
{
    int error = 0;
    int value = 0;
    EXPECT_FALSE(m_command.QueryPinRequest(0, &value, &error));
    EXPECT_EQ(error, kNoDevice);
    int status = 0;
    EXPECT_FALSE(m_command.GetSimStatus(&status, &error));
    EXPECT_EQ(error, kNotNow);
    char name[260];
    EXPECT_FALSE(m_command.GetPortName(3, name, &value));
    EXPECT_EQ(m_command.GetCardType(), 3);
    EXPECT_FALSE(m_command.IsSimReady());
}

TEST_F(CommandObjectTest, NamesTheCommandPortAndRestartsTheModem)
{
    StartModem(AcmeModem());
    char name[260] = {0};
    int length = 0;
    ASSERT_TRUE(m_command.GetPortName(3, name, &length));
    EXPECT_EQ(std::string(name), m_pModem->PortPath());
    EXPECT_EQ(length, static_cast<int>(strlen(name)));
    // Port kind 3 has a name and kind 1 has none, so this must fail even with a modem running.
    EXPECT_FALSE(m_command.GetPortName(1, name, &length));

    int result = -1;
    EXPECT_TRUE(m_command.ImsiDetach(&result));
    EXPECT_TRUE(m_command.GprsDetach(0, &result));
    EXPECT_TRUE(m_command.Restart(&result));
    EXPECT_EQ(result, 0);
    // Taken after all three calls. The restart has to be the last command sent, so nothing may
    // follow it to a modem that is going down.
    const std::vector<std::string> commands = m_pModem->Commands();
    EXPECT_EQ(commands.back(), "AT+CFUN=1,1");
}

// The record is 24 bytes: two letters, the card type at offset 3 and the IMSI as text from offset
// 4. Its 15 digits fill bytes 4 to 18, and the zero at byte 19 ends the string built below.
TEST_F(CommandObjectTest, ReadsASimRecordWithTheImsi)
{
    emuscenario::ModemConfig config = AcmeModem();
    // With the PIN off, the record can be read without entering a code first.
    config.bPinEnabled = false;
    StartModem(config);
    // This value must come back in byte 3 of the record.
    Session().SetCardType(2);
    unsigned char record[24];
    int word = 0;
    ASSERT_TRUE(m_command.ReadSimRecord(record, &word));
    EXPECT_EQ(word, 24);
    EXPECT_EQ(record[0], 'S');
    EXPECT_EQ(record[1], 'R');
    EXPECT_EQ(record[3], 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 4)), "001010000000003");
}

} // namespace

namespace {

// Modems with real modems' habits: the answers come out as from a well-behaved one.
class HabitTest : public AtModemFixture {
protected:
    // late: answers are held back; their limits pass in virtual time once the modem has withheld them.
    void Start(const emuscenario::AtHabits& habits, bool late = false)
    {
        emuscenario::ModemConfig config = AcmeModem();
        config.atHabits = habits;
        if (late)
            StartModemOnVirtualTime(config, emuat::FaultsOf(habits));
        else
            StartModem(config, emuat::FaultsOf(habits));
    }
};

} // namespace

TEST_F(HabitTest, ALateAnswerToAWrongPinIsNeverTakenForTheNextOnesAnswer)
{
    emuscenario::AtHabits habits;
    habits.lstLateTo = {"AT+CPIN=\""};
    Start(habits, true);
    unsigned char attempts = 99;
    int code = -1;
    EXPECT_FALSE(m_command.VerifyPin(0, "1111", &attempts, &code));
    EXPECT_EQ(code, kNotNow);
    EXPECT_EQ(attempts, 2); // the modem's own count, read once in step
    EXPECT_FALSE(m_command.VerifyPin(0, "1111", &attempts, &code));
    EXPECT_EQ(code, kWrongCode);
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(m_command.VerifyPin(0, "2468", &attempts, &code));
    EXPECT_EQ(code, 0);
}

TEST_F(HabitTest, VerboseErrorsGiveTheSameNumbers)
{
    emuscenario::AtHabits habits;
    habits.bVerboseErrors = true;
    Start(habits);
    unsigned char attempts = 99;
    int code = -1;
    EXPECT_FALSE(m_command.VerifyPin(0, "1111", &attempts, &code));
    EXPECT_EQ(code, kWrongCode);
    EXPECT_EQ(attempts, 2);
    m_pModem->RemoveSim();
    int status = 0;
    int error = -1;
    ASSERT_TRUE(m_command.GetSimStatus(&status, &error));
    EXPECT_EQ(status, 255);
}

// While the PIN is asked the lock is on, and the attempts are the card's,
// whatever the lock query answers; with or without +CPINR.
TEST_F(HabitTest, ARefusedLockQueryLeavesThePinOnAndTheAttempts)
{
    for (bool cpinr : {true, false}) {
        emuscenario::AtHabits habits;
        habits.bRefuseLockQuery = true;
        emuscenario::ModemConfig config = AcmeModem();
        config.atHabits = habits;
        emuat::AtFaults faults = emuat::FaultsOf(habits);
        faults.bNoCpinr = !cpinr;
        StartModem(config, faults);
        unsigned char pin = 0;
        unsigned char puk = 0;
        int enabled = -1;
        int error = -1;
        ASSERT_TRUE(m_command.GetPinInfo(0, &pin, &puk, &enabled, &error)) << cpinr << " error " << error;
        EXPECT_EQ(pin, 3) << cpinr;
        EXPECT_EQ(puk, 10) << cpinr;
        EXPECT_EQ(enabled, 1) << cpinr;
        EXPECT_EQ(error, 0) << cpinr;
    }
}

TEST_F(HabitTest, AModemLeftInV0IsSetToWordsAndAnswered)
{
    emuscenario::AtHabits habits;
    habits.bNumericAtStart = true;
    Start(habits);
    ASSERT_TRUE(Session().Start());
    EXPECT_EQ(m_command.GetCardType(), 2);
    int value = 0;
    int error = -1;
    ASSERT_TRUE(m_command.QueryPinRequest(0, &value, &error));
    EXPECT_EQ(value, kRequestPin);
}

// What cannot change while the SIM's state stays the same is asked once.
TEST_F(HabitTest, AsksOnlyWhatEachQuestionNeeds)
{
    struct Case {
        const char* name;
        std::function<void()> calls;
        int most; // commands sent
    };
    unsigned char a = 0;
    unsigned char b = 0;
    int c = 0;
    int e = 0;
    char text[128];
    const Case cases[] = {
        {"the PIN prompt's questions",
         [&] {
             m_command.QueryPinRequest(0, &c, &e);
             m_command.GetPinState(&a, &b, text, &e);
             m_command.GetPinInfo(0, &a, &b, &c, &e);
             m_command.GetPinInfo(0, &a, &b, &c, &e);
         },
         2}, // +CPIN? and +CPINR, the lock known from the state
        {"a wrong PIN and its attempts",
         [&] {
             m_command.VerifyPin(0, "1111", &a, &e);
             m_command.GetPinInfo(0, &a, &b, &c, &e);
         },
         3}, // +CPIN=, +CPINR, and the state asked again after the code
        {"the SIM lock twice",
         [&] {
             int state = 0;
             m_command.AutoCheckSimLock(&state, &a, &e);
             m_command.AutoCheckSimLock(&state, &a, &e);
         },
         2},
    };
    for (const Case& k : cases) {
        Start(emuscenario::AtHabits());
        const int before = m_pModem->CommandCount();
        k.calls();
        EXPECT_LE(m_pModem->CommandCount() - before, k.most) << k.name;
    }
}

// A modem that refuses AT+GCAP is brought in step with AT+CMEE? instead: a
// late answer is dropped before the next command's, as with AT+GCAP.
TEST_F(HabitTest, AModemWithoutGcapIsBroughtInStepWithAnotherMarker)
{
    emuscenario::AtHabits habits;
    habits.lstLateTo = {"AT+CPIN=\""};
    emuscenario::ModemConfig config = AcmeModem();
    config.atHabits = habits;
    emuat::AtFaults faults = emuat::FaultsOf(habits);
    faults.bRefuseGcap = true;
    StartModemOnVirtualTime(config, faults);
    ASSERT_TRUE(Session().Start());
    EXPECT_EQ(m_command.GetCardType(), 3); // its capabilities are not known
    const std::vector<std::string> setup = m_pModem->Commands();
    EXPECT_EQ(setup, (std::vector<std::string>{"AT+GCAP", "AT+CMEE?", "ATE0V1", "AT+CMEE=1"}));

    unsigned char attempts = 99;
    int code = -1;
    EXPECT_FALSE(m_command.VerifyPin(0, "1111", &attempts, &code));
    EXPECT_EQ(code, kNotNow);
    EXPECT_FALSE(m_command.VerifyPin(0, "1111", &attempts, &code));
    EXPECT_EQ(code, kWrongCode);
    EXPECT_EQ(attempts, 1);
    EXPECT_TRUE(m_command.VerifyPin(0, "2468", &attempts, &code));
    const std::vector<std::string> all = m_pModem->Commands();
    EXPECT_EQ(std::count(all.begin(), all.end(), "AT+GCAP"), 1) << "the refused marker is not sent again";
    EXPECT_GE(std::count(all.begin(), all.end(), "AT+CMEE?"), 2);
}

namespace {

// A code operation whose answer comes late: it is settled by answers that are
// matched (the SIM's state, the lock, the attempts), never by the late one.
struct LateCase {
    const char* name;
    std::vector<std::string> late; // the habit's texts
    int pinAttempts;               // at the start; 0: the PUK is asked
    bool cpinr;
    std::function<void(atdev::CAtCommandObject&)> before; // what the plug-in asked first
    std::function<bool(atdev::CAtCommandObject&, unsigned char*, int*)> operation;
    bool ok;
    int code;
    int attempts;        // -1: not written
    int requestAfter;    // the code request asked afterwards
    const char* grounds; // a query the module sent after the operation; null: none needed
};

std::ostream& operator<<(std::ostream& os, const LateCase& c)
{
    return os << c.name;
}

void AskAsThePlugInDoes(atdev::CAtCommandObject& command)
{
    int value = 0;
    int error = 0;
    unsigned char pin = 0;
    unsigned char puk = 0;
    int enabled = 0;
    command.QueryPinRequest(0, &value, &error);
    command.GetPinInfo(0, &pin, &puk, &enabled, &error);
}

void EnterThePin(atdev::CAtCommandObject& command)
{
    unsigned char attempts = 0;
    int code = 0;
    ASSERT_TRUE(command.VerifyPin(0, "2468", &attempts, &code));
    AskAsThePlugInDoes(command);
}

bool Verify(atdev::CAtCommandObject& command, const char* pin, unsigned char* attempts, int* code)
{
    return command.VerifyPin(0, pin, attempts, code);
}

const LateCase kLateCases[] = {
    {"RightPinIsAccepted",
     {"AT+CPIN=\""},
     3,
     true,
     AskAsThePlugInDoes,
     [](auto& c, auto* a, auto* k) { return Verify(c, "2468", a, k); },
     true,
     0,
     -1,
     kRequestNone,
     "AT+CPIN?"},
    {"RightPinWithoutCpinrIsAccepted",
     {"AT+CPIN=\""},
     3,
     false,
     AskAsThePlugInDoes,
     [](auto& c, auto* a, auto* k) { return Verify(c, "2468", a, k); },
     true,
     0,
     -1,
     kRequestNone,
     "AT+CPIN?"},
    {"WrongPinIsCounted",
     {"AT+CPIN=\""},
     3,
     true,
     AskAsThePlugInDoes,
     [](auto& c, auto* a, auto* k) { return Verify(c, "1111", a, k); },
     false,
     kWrongCode,
     2,
     kRequestPin,
     "AT+CPINR"},
    // Without the card's count nothing proves that the code was counted.
    {"WrongPinWithoutCpinrIsNotNow",
     {"AT+CPIN=\""},
     3,
     false,
     AskAsThePlugInDoes,
     [](auto& c, auto* a, auto* k) { return Verify(c, "1111", a, k); },
     false,
     kNotNow,
     3,
     kRequestPin,
     nullptr},
    {"LastWrongPinAsksForThePuk",
     {"AT+CPIN=\""},
     1,
     true,
     AskAsThePlugInDoes,
     [](auto& c, auto* a, auto* k) { return Verify(c, "1111", a, k); },
     false,
     kPukRequired,
     0,
     kRequestPuk,
     "AT+CPIN?"},
    // The marker's answer is late too: the state cannot be read in step.
    {"RightPinWithTheStateUnreadableIsNotNow",
     {"AT+CPIN=\"", "AT+GCAP"},
     3,
     true,
     AskAsThePlugInDoes,
     [](auto& c, auto* a, auto* k) { return Verify(c, "2468", a, k); },
     false,
     kNotNow,
     3,
     kRequestNone,
     nullptr},
    {"RightPukIsAccepted",
     {"AT+CPIN=\""},
     0,
     true,
     AskAsThePlugInDoes,
     [](auto& c, auto* a, auto* k) { return c.UnblockPin(0, "24681357", "4321", a, k); },
     true,
     0,
     -1,
     kRequestNone,
     "AT+CPIN?"},
    {"WrongPukIsCounted",
     {"AT+CPIN=\""},
     0,
     true,
     AskAsThePlugInDoes,
     [](auto& c, auto* a, auto* k) { return c.UnblockPin(0, "11111111", "4321", a, k); },
     false,
     kWrongCode,
     9,
     kRequestPuk,
     "AT+CPINR"},
    {"DisableIsProvedByTheLock",
     {"AT+CLCK=\"SC\",0"},
     3,
     true,
     EnterThePin,
     [](auto& c, auto*, auto* k) { return c.DisablePin(0, "2468", k); },
     true,
     0,
     -1,
     kRequestNone,
     "AT+CLCK=\"SC\",2"},
    {"DisableWithAWrongPinIsCounted",
     {"AT+CLCK=\"SC\",0"},
     3,
     true,
     EnterThePin,
     [](auto& c, auto*, auto* k) { return c.DisablePin(0, "1111", k); },
     false,
     kWrongCode,
     -1,
     kRequestNone,
     "AT+CPINR"},
    // No query tells that the PIN was changed.
    {"ChangeIsNotNow",
     {"AT+CPWD"},
     3,
     true,
     EnterThePin,
     [](auto& c, auto*, auto* k) { return c.ChangePin(0, "2468", "8642", k); },
     false,
     kNotNow,
     -1,
     kRequestNone,
     nullptr},
    {"ChangeWithAWrongPinIsCounted",
     {"AT+CPWD"},
     3,
     true,
     EnterThePin,
     [](auto& c, auto*, auto* k) { return c.ChangePin(0, "1111", "8642", k); },
     false,
     kWrongCode,
     -1,
     kRequestNone,
     "AT+CPINR"},
};

class LateCodeTest : public AtModemFixture, public ::testing::WithParamInterface<LateCase> {};

} // namespace

TEST_P(LateCodeTest, IsSettledByMatchedAnswersOnly)
{
    const LateCase& c = GetParam();
    emuscenario::ModemConfig config = AcmeModem();
    config.nPinAttempts = c.pinAttempts;
    emuat::AtFaults faults;
    faults.bNoCpinr = !c.cpinr;
    StartModemOnVirtualTime(config, faults);
    c.before(m_command);
    faults.lstLateTo = c.late;
    m_pModem->SetFaults(faults);
    const size_t sent = m_pModem->Commands().size();

    unsigned char attempts = 99;
    int code = -1;
    EXPECT_EQ(c.operation(m_command, &attempts, &code), c.ok);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(attempts, c.attempts < 0 ? 99 : c.attempts);
    if (c.grounds) {
        const std::vector<std::string> after = m_pModem->Commands();
        EXPECT_NE(std::find(after.begin() + static_cast<long>(sent), after.end(), c.grounds), after.end());
    }

    // What the card is now, asked in step: the late answer misled nothing.
    int value = -1;
    int error = -1;
    ASSERT_TRUE(m_command.QueryPinRequest(0, &value, &error)) << error;
    EXPECT_EQ(value, c.requestAfter);
    if (c.ok) {
        unsigned char pin = 0;
        unsigned char puk = 0;
        int enabled = -1;
        ASSERT_TRUE(m_command.GetPinInfo(0, &pin, &puk, &enabled, &error));
        EXPECT_EQ(pin, 3);
        EXPECT_EQ(puk, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(LateAnswers, LateCodeTest, ::testing::ValuesIn(kLateCases),
                         [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });
