// The modem emulator: its answers from the SIM card model, and its scripted
// faults as the AT channel sees them on the pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "AtChannel.h"
#include "AtModem.h"
#include "AtModemLogic.h"
#include "SerialPort.h"

using atdev::AtFinal;
using emuat::CAtModemLogic;

namespace {

// Two kinds of tests share this configuration. The logic tests call Answer directly with a command
// and a time in milliseconds, so no port or real clock is involved and the SIM's state carries
// over from one call to the next. The EmulatorTest cases start the whole emulator, open its pty
// through CSerialPort and talk to it through CAtChannel, switching faults with SetFaults between
// commands. The last test does the same through a symbolic link and a restart. The PIN is enabled
// here, so a freshly powered modem reports SIM PIN until "2468" is entered.
emuscenario::ModemConfig PinModem()
{
    emuscenario::ModemConfig config;
    config.strDeviceId = "ACME K300";
    config.iPort = 7;
    config.bPinEnabled = true;
    config.strPin = "2468";
    config.strPuk = "24681357";
    return config;
}

} // namespace

TEST(AtModemLogic, AnswersFromTheSimCard)
{
    CAtModemLogic modem(PinModem());
    modem.PowerOn(0);
    struct Step {
        const char* command;
        const char* answer;
    };
    // The order matters, because all rows run on one modem. The wrong "1111" uses one of three PIN
    // attempts, so CPINR then shows 2 left, with 3 for the PUK. CPWD changes the PIN to "1357",
    // which is why the following CLCK must give the new one to switch the lock off. The row with
    // the missing closing quote answers 50, while an unknown command gets a plain ERROR.
    const Step steps[] = {
        {"AT", "\r\nOK\r\n"},
        {"AT+CGMM", "\r\nACME K300\r\n\r\nOK\r\n"},
        {"AT+GCAP", "\r\n+GCAP: +CGSM,+DS\r\n\r\nOK\r\n"},
        {"AT+CPIN?", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"},
        {"AT+CIMI", "\r\n+CME ERROR: 11\r\n"},
        {"AT+CPIN=\"1111\"", "\r\n+CME ERROR: 16\r\n"},
        {"AT+CPINR=\"SIM PIN\"", "\r\n+CPINR: SIM PIN,2,3\r\n\r\nOK\r\n"},
        {"AT+CPIN=\"2468\"", "\r\nOK\r\n"},
        {"AT+CPIN?", "\r\n+CPIN: READY\r\n\r\nOK\r\n"},
        {"AT+CLCK=\"SC\",2", "\r\n+CLCK: 1\r\n\r\nOK\r\n"},
        {"AT+CPWD=\"SC\",\"2468\",\"1357\"", "\r\nOK\r\n"},
        {"AT+CLCK=\"SC\",0,\"1357\"", "\r\nOK\r\n"},
        {"AT+CLCK=\"SC\",2", "\r\n+CLCK: 0\r\n\r\nOK\r\n"},
        {"AT+CLCK=\"PN\",2", "\r\n+CLCK: 0\r\n\r\nOK\r\n"},
        {"AT+CFUN=4", "\r\nOK\r\n"},
        {"AT+CGATT=0", "\r\nOK\r\n"},
        {"AT+CPIN=\"1234", "\r\n+CME ERROR: 50\r\n"},
        {"AT+XYZ", "\r\nERROR\r\n"},
    };
    // EXPECT lets the remaining rows run after a mismatch, but a row that left the wrong state can
    // make later ones fail too, so look at the first failure reported.
    for (const Step& step : steps)
        EXPECT_EQ(modem.Answer(step.command, 0).strText, step.answer) << step.command;
}

TEST(AtModemLogic, ThreeWrongPinsAskForThePukAndTheLastWrongPukBlocks)
{
    emuscenario::ModemConfig config = PinModem();
    // With a single PUK attempt, the first wrong PUK is also the last.
    config.nPukAttempts = 1;
    CAtModemLogic modem(config);
    modem.PowerOn(0);
    EXPECT_EQ(modem.Answer("AT+CPIN=\"0000\"", 0).strText, "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(modem.Answer("AT+CPIN=\"0000\"", 0).strText, "\r\n+CME ERROR: 16\r\n");
    // The attempt that uses up the PIN answers 12 (PUK required) instead of 16 (wrong password):
    // three tries give 16, 16, 12.
    EXPECT_EQ(modem.Answer("AT+CPIN=\"0000\"", 0).strText, "\r\n+CME ERROR: 12\r\n");
    EXPECT_EQ(modem.Answer("AT+CPIN?", 0).strText, "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n");
    // Even the right PIN is refused once the PUK is asked for.
    EXPECT_EQ(modem.Answer("AT+CPIN=\"2468\"", 0).strText, "\r\n+CME ERROR: 12\r\n");
    // In this state CPIN takes two values, the PUK and a new PIN. This PUK is wrong, so the card
    // blocks, and from then on the plain query answers 262 as well.
    EXPECT_EQ(modem.Answer("AT+CPIN=\"11111111\",\"1234\"", 0).strText, "\r\n+CME ERROR: 262\r\n");
    EXPECT_EQ(modem.Answer("AT+CPIN?", 0).strText, "\r\n+CME ERROR: 262\r\n");
}

TEST(AtModemLogic, TheSimIsBusyUntilItsStartUpTimeAndAbsentWithoutACard)
{
    emuscenario::ModemConfig config = PinModem();
    config.nSimReadyAfterMs = 500;
    CAtModemLogic modem(config);
    // The start-up time counts from PowerOn, not from zero: 1000 + 500 = 1500, so 1499 is still
    // busy (14) and 1500 is already ready.
    modem.PowerOn(1000);
    EXPECT_EQ(modem.Answer("AT+CPIN?", 1499).strText, "\r\n+CME ERROR: 14\r\n");
    EXPECT_EQ(modem.Answer("AT+CPIN?", 1500).strText, "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    // Taking the card out shows in the very next answer, with no new PowerOn.
    modem.Card().Remove();
    EXPECT_EQ(modem.Answer("AT+CPIN?", 1500).strText, "\r\n+CME ERROR: 10\r\n");
}

TEST(AtModemLogic, ARestartClearsTheSimLockAndAsksForThePinAgain)
{
    emuscenario::ModemConfig config = PinModem();
    // This state makes the PN lock query answer 1, where the plain configuration answers 0.
    config.nLockState = 2;
    CAtModemLogic modem(config);
    modem.PowerOn(0);
    EXPECT_EQ(modem.Answer("AT+CLCK=\"PN\",2", 0).strText, "\r\n+CLCK: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.Answer("AT+CPIN=\"2468\"", 0).strText, "\r\nOK\r\n");
    // The logic object only reports the restart as an action in its answer. Carrying it out is the
    // caller's part, played here by the second PowerOn, after which both the lock and the entered
    // PIN are gone.
    const emuat::AtAnswer restart = modem.Answer("AT+CFUN=1,1", 0);
    EXPECT_EQ(restart.action, emuat::AtAction::Restart);
    modem.PowerOn(0);
    EXPECT_EQ(modem.Answer("AT+CLCK=\"PN\",2", 0).strText, "\r\n+CLCK: 0\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.Answer("AT+CPIN?", 0).strText, "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
}

// The habits a scenario can give a modem, as its answers show them.
TEST(AtModemLogic, ShowsTheHabitsItIsGiven)
{
    struct Step {
        const char* command;
        const char* answer;
    };
    struct Case {
        const char* name;
        emuscenario::AtHabits habits;
        std::vector<Step> steps;
    };
    emuscenario::AtHabits numeric;
    numeric.bNumericAtStart = true;
    emuscenario::AtHabits verbose;
    verbose.bVerboseErrors = true;
    emuscenario::AtHabits refuse;
    refuse.bRefuseLockQuery = true;
    const Case cases[] = {
        {"V0 until ATV1",
         numeric,
         {{"AT", "0\r"},
          {"AT+CPIN?", "+CPIN: SIM PIN\r\n0\r"},
          {"AT+XYZ", "4\r"},
          {"AT+CPIN=\"1111\"", "+CME ERROR: 16\r\n"},
          {"ATE0V1", "\r\nOK\r\n"},
          {"AT", "\r\nOK\r\n"},
          {"ATV0", "0\r"}}},
        {"verbose errors",
         verbose,
         {{"AT+CPIN=\"1111\"", "\r\n+CME ERROR: incorrect password\r\n"},
          {"AT+CIMI", "\r\n+CME ERROR: SIM PIN required\r\n"},
          {"AT+CPIN=\"1234", "\r\n+CME ERROR: incorrect parameters\r\n"}}},
        {"lock query refused while a code is asked",
         refuse,
         {{"AT+CLCK=\"SC\",2", "\r\n+CME ERROR: 11\r\n"},
          {"AT+CPIN=\"2468\"", "\r\nOK\r\n"},
          {"AT+CLCK=\"SC\",2", "\r\n+CLCK: 1\r\n\r\nOK\r\n"}}},
    };
    for (const Case& c : cases) {
        emuscenario::ModemConfig config = PinModem();
        config.atHabits = c.habits;
        CAtModemLogic modem(config);
        modem.SetVerboseErrors(c.habits.bVerboseErrors);
        modem.SetRefuseLockQuery(c.habits.bRefuseLockQuery);
        modem.PowerOn(0);
        for (const Step& step : c.steps)
            EXPECT_EQ(modem.Answer(step.command, 0).strText, step.answer) << c.name << ": " << step.command;
    }
}

namespace {

// The emulator on its pty with the AT module's channel on the other side.
class EmulatorTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the modem
    // and channel without checking them. Connect comes last because the port path is taken from
    // the started modem.
    void SetUp() override
    {
        m_pModem = std::make_unique<emuat::CAtModem>(PinModem());
        ASSERT_TRUE(m_pModem->Start());
        Connect();
    }

    void Connect()
    {
        auto port = std::make_unique<atdev::CSerialPort>();
        ASSERT_EQ(port->Open(m_pModem->PortPath()), atdev::PortOpen::Ok);
        m_pChannel = std::make_unique<atdev::CAtChannel>(std::move(port));
        m_pChannel->SetUrcHandler([this](const std::string& urc) { m_lstUrcs.push_back(urc); });
    }

    // An empty prefix means that the caller expects no prefixed answer line of its own. The
    // default limit is generous so that a slow machine does not fail a test; tests that expect
    // silence pass a short one.
    atdev::AtReply Run(const std::string& text, const std::string& prefix = "", int timeoutMs = 5000)
    {
        return m_pChannel->Run({text, prefix, ""}, timeoutMs);
    }

    std::unique_ptr<emuat::CAtModem> m_pModem;
    // Declared after the modem and therefore destroyed before it.
    std::unique_ptr<atdev::CAtChannel> m_pChannel;
    std::vector<std::string> m_lstUrcs;
};

} // namespace

TEST_F(EmulatorTest, AnswersThroughItsEchoAndStrayBytes)
{
    emuat::AtFaults faults;
    faults.bGarbage = true;
    faults.bCutLine = true;
    m_pModem->SetFaults(faults);
    const atdev::AtReply reply = Run("AT+CPIN?", "+CPIN");
    ASSERT_TRUE(reply.IsOk());
    std::string value;
    ASSERT_TRUE(reply.Find("+CPIN", value));
    EXPECT_EQ(value, "SIM PIN");
}

TEST_F(EmulatorTest, AnUnsolicitedCodeInsideAnAnswerGoesToTheHandler)
{
    emuat::AtFaults faults;
    // The inserted line is "+CPIN: SIM PIN". Run gets no prefix for CGMM, so that line cannot
    // count as part of the answer and has to reach the handler, while the overlong line is dropped
    // and counted once.
    faults.bUrcInAnswer = true;
    faults.bLongLine = true;
    m_pModem->SetFaults(faults);
    const atdev::AtReply reply = Run("AT+CGMM");
    ASSERT_TRUE(reply.IsOk());
    EXPECT_EQ(reply.lstLines, (std::vector<std::string>{"ACME K300"}));
    EXPECT_EQ(m_lstUrcs, (std::vector<std::string>{"+CPIN: SIM PIN"}));
    EXPECT_EQ(m_pChannel->DiscardedLines(), 1);
}

TEST_F(EmulatorTest, ASilentModemEndsAtTheLimitAndAnswersAgainLater)
{
    emuat::AtFaults faults;
    faults.strSilentFor = "AT+CGMM";
    m_pModem->SetFaults(faults);
    EXPECT_EQ(Run("AT+CGMM", "", 50).final, AtFinal::Timeout);
    // Silence applies to the named command only, and one timeout does not end the channel.
    EXPECT_TRUE(Run("AT").IsOk());
}

TEST_F(EmulatorTest, ASlowAnswerWithinTheLimitIsTakenAndOnePastItIsNot)
{
    emuat::AtFaults faults;
    faults.nDelayMs = 20;
    m_pModem->SetFaults(faults);
    EXPECT_TRUE(Run("AT", "", 5000).IsOk());
    // Far past the limit, and let go only once the command has ended: late
    // by the order of events, whatever the machine's speed.
    faults.nDelayMs = 600000;
    m_pModem->SetFaults(faults);
    EXPECT_EQ(Run("AT", "", 20).final, AtFinal::Timeout);
    EXPECT_LE(m_pModem->AnswerCount(), 1); // the slow answer is still held
    m_pModem->SetFaults(emuat::AtFaults());
    // Its late OK has come; the next command must not take it for its own.
    while (m_pModem->AnswerCount() < 2)
        std::this_thread::yield();
    const atdev::AtReply reply = Run("AT+CGMM");
    ASSERT_TRUE(reply.IsOk());
    EXPECT_EQ(reply.lstLines, (std::vector<std::string>{"ACME K300"}));
}

TEST_F(EmulatorTest, ALateAnswerComesJustBeforeTheNextCommandsAnswer)
{
    emuat::AtFaults faults;
    faults.lstLateTo = {"AT+CPIN="};
    m_pModem->SetFaults(faults);
    // Held back until the next command has been received: never within its limit.
    EXPECT_EQ(Run("AT+CPIN=\"1111\"", "", 50).final, AtFinal::Timeout);
    EXPECT_EQ(m_pModem->CommandCount(), 1);
    // The channel drops it before its marker's answer, and the next command gets its own.
    const atdev::AtReply reply = Run("AT+CPIN=\"1111\"");
    EXPECT_TRUE(reply.IsCme(16)) << reply.nCode;
    EXPECT_EQ(m_pModem->Commands(), (std::vector<std::string>{"AT+CPIN=\"1111\"", "AT+GCAP", "AT+CPIN=\"1111\""}));
}

TEST_F(EmulatorTest, AModemSilentForThreeCommandsInARowIsGone)
{
    emuat::AtFaults faults;
    faults.strSilentFor = "AT+CGMM";
    m_pModem->SetFaults(faults);
    EXPECT_EQ(Run("AT+CGMM", "", 10).final, AtFinal::Timeout);
    EXPECT_EQ(Run("AT+CGMM", "", 10).final, AtFinal::Timeout);
    EXPECT_TRUE(Run("AT").IsOk()); // an answer: the count starts again
    EXPECT_EQ(Run("AT+CGMM", "", 10).final, AtFinal::Timeout);
    EXPECT_EQ(Run("AT+CGMM", "", 10).final, AtFinal::Timeout);
    // Four timeouts have happened by now, but only two since the last answer, so the channel still
    // counts as alive; the next one makes three in a row.
    EXPECT_FALSE(m_pChannel->IsGone());
    EXPECT_EQ(Run("AT+CGMM", "", 10).final, AtFinal::Timeout);
    EXPECT_TRUE(m_pChannel->IsGone());
    // The emulator would answer a plain AT, since only CGMM is silenced. Gone therefore comes from
    // the channel's own state, which one more command does not reset.
    EXPECT_EQ(Run("AT").final, AtFinal::Gone);
}

TEST_F(EmulatorTest, AVanishingPortIsSeenAsGone)
{
    emuat::AtFaults faults;
    faults.nVanishAfterCommands = 1;
    m_pModem->SetFaults(faults);
    const atdev::AtReply first = Run("AT");
    // The port vanishes around the first answer, so the OK may or may not be read in time; both
    // outcomes are valid. Only the second command has a fixed result.
    EXPECT_TRUE(first.final == AtFinal::Ok || first.final == AtFinal::Gone);
    EXPECT_EQ(Run("AT").final, AtFinal::Gone);
    EXPECT_TRUE(m_pModem->PortPath().empty());
}

TEST(AtModemEmulator, ARestartBringsTheLinkBackToANewPort)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "dmp-atmodem-link-test";
    std::filesystem::create_directories(dir);
    const std::string link =
        (dir / ("usb-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()))).string();
    emuscenario::ModemConfig config = PinModem();
    config.nRestartMs = 10;
    emuat::CAtModem modem(config, link);
    ASSERT_TRUE(modem.Start());
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), modem.PortPath());
    {
        // The port is opened through the link, not the pty path. The block limits the channel's
        // life to the time before the restart.
        auto port = std::make_unique<atdev::CSerialPort>();
        ASSERT_EQ(port->Open(link), atdev::PortOpen::Ok);
        atdev::CAtChannel channel(std::move(port));
        EXPECT_TRUE(channel.Run({"AT+CFUN=1,1", "", ""}, 5000).IsOk());
        // The port drops once the answer has drained.
        while (channel.Idle(100)) {
        }
        // Idle has returned false, so the loss is already known and the command ends as Gone
        // rather than as a timeout.
        EXPECT_EQ(channel.Run({"AT", "", ""}, 5000).final, AtFinal::Gone);
    }
    // Wait for the restart to be counted before reading the link again, as its target is only
    // compared with the new port once the modem is back.
    while (modem.Restarts() == 0)
        std::this_thread::yield();
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), modem.PortPath());
    modem.Stop();
    EXPECT_FALSE(std::filesystem::is_symlink(link));
}
