// The serial port and the AT channel on a pseudo-terminal: raw bytes, the
// exclusive hold, a command's time limit and a modem that goes away.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AtChannel.h"
#include "Pty.h"
#include "SerialPort.h"
#include "SteppedClock.h"

using atdev::AtFinal;
using atdev::CAtChannel;
using atdev::CSerialPort;
using atdev::PortIo;
using atdev::PortOpen;

namespace {

// A pty with the AT module's port open on its terminal side.
class PtyPortTest : public ::testing::Test {
protected:
    // Each step needs the one before: the path exists only once the pty is open, and the raw
    // pointer is taken before the move hands the port to the channel. A failed ASSERT here keeps
    // the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_pty.Open());
        auto port = std::make_unique<CSerialPort>();
        ASSERT_EQ(port->Open(m_pty.Path()), PortOpen::Ok);
        m_pPort = port.get();
        m_pChannel = std::make_unique<CAtChannel>(std::move(port));
    }

    // What the modem side has received, up to the first CR.
    std::string Received()
    {
        std::string bytes;
        // Gathers pieces until a CR is in, or until a read fails, so a command that was never sent
        // ends in a failed comparison and not in an endless loop.
        while (bytes.find('\r') == std::string::npos && m_pty.Read(bytes, 2000)) {
        }
        return bytes;
    }

    emuat::CPty m_pty;
    // Not owned: the channel owns the port, so this is valid only as long as m_pChannel lives.
    CSerialPort* m_pPort = nullptr;
    // Declared after m_pty and so destroyed first: the port goes before the terminal it is open
    // on.
    std::unique_ptr<CAtChannel> m_pChannel;
};

} // namespace

TEST_F(PtyPortTest, PassesBytesUnchangedInRawMode)
{
    // A terminal in its usual mode would act on these: CR becomes LF, 0x03 interrupts, 0x11 and
    // 0x13 control the flow, 0x7f erases, 0x04 ends the input.
    const std::string bytes("\r\n\x03\x11\x13\x7f\x04\x1a", 8);
    ASSERT_TRUE(m_pty.Write(bytes));
    std::string got;
    // One read may bring only some of the eight bytes, so it is repeated until all are in or a
    // read is not Ok.
    while (got.size() < bytes.size() && m_pPort->Read(got, 2000) == PortIo::Ok) {
    }
    EXPECT_EQ(got, bytes);
}

TEST_F(PtyPortTest, RunsACommandToItsFinalResultCode)
{
    // The answer waits in the terminal's queue until the command is sent.
    ASSERT_TRUE(m_pty.Write("\r\nACME K300\r\n\r\nOK\r\n"));
    const atdev::AtReply reply = m_pChannel->Run({"AT+CGMM", "", ""}, 2000);
    EXPECT_EQ(Received(), "AT+CGMM\r");
    EXPECT_EQ(reply.final, AtFinal::Ok);
    // Blank lines and the final OK are not part of the answer's lines.
    EXPECT_EQ(reply.lstLines, (std::vector<std::string>{"ACME K300"}));
}

TEST_F(PtyPortTest, HandsUnsolicitedCodesToTheHandler)
{
    std::vector<std::string> urcs;
    m_pChannel->SetUrcHandler([&](const std::string& urc) { urcs.push_back(urc); });
    // +CPIN does not belong to the answer of AT+CGMM, so it must reach the handler and stay out of
    // lstLines.
    ASSERT_TRUE(m_pty.Write("+CPIN: SIM PIN\r\nACME K300\r\nOK\r\n"));
    const atdev::AtReply reply = m_pChannel->Run({"AT+CGMM", "", ""}, 2000);
    EXPECT_TRUE(reply.IsOk());
    EXPECT_EQ(reply.lstLines, (std::vector<std::string>{"ACME K300"}));
    EXPECT_EQ(urcs, (std::vector<std::string>{"+CPIN: SIM PIN"}));
}

TEST_F(PtyPortTest, AModemThatNeverAnswersEndsAtTheLimit)
{
    const atdev::AtReply reply = m_pChannel->Run({"AT", "", ""}, 50);
    EXPECT_EQ(reply.final, AtFinal::Timeout);
    // A timeout leaves the channel usable, unlike a lost port.
    EXPECT_FALSE(m_pChannel->IsGone());
    // A half line is no answer either.
    ASSERT_TRUE(m_pty.Write("O"));
    EXPECT_EQ(m_pChannel->Run({"AT", "", ""}, 50).final, AtFinal::Timeout);
}

// The limit is the platform clock's: a clock moved past it ends the wait
// at once, however long the limit is in real time.
TEST_F(PtyPortTest, TheLimitPassesOnThePlatformClock)
{
    attest::ScopedSteppedClock clock;
    std::thread modem([&] {
        EXPECT_EQ(Received(), "AT\r");
        clock.Clock().Step(600000);
    });
    const atdev::AtReply reply = m_pChannel->Run({"AT", "", ""}, 600000);
    modem.join();
    EXPECT_EQ(reply.final, AtFinal::Timeout);
}

TEST_F(PtyPortTest, AVanishedModemIsGoneForEveryLaterCommand)
{
    m_pty.Close();
    // The loss is reported as Gone, not as a Timeout.
    EXPECT_EQ(m_pChannel->Run({"AT", "", ""}, 2000).final, AtFinal::Gone);
    EXPECT_TRUE(m_pChannel->IsGone());
    EXPECT_EQ(m_pChannel->Run({"AT", "", ""}, 2000).final, AtFinal::Gone);
    EXPECT_FALSE(m_pChannel->Idle(10));
}

TEST_F(PtyPortTest, TracesTheMaskedTextOfACommandOnly)
{
    std::vector<std::string> trace;
    m_pChannel->SetTrace([&](const std::string& text) { trace.push_back(text); });
    ASSERT_TRUE(m_pty.Write("+CME ERROR: 16\r\n"));
    // The third field is the text to trace in place of the real command; the first is what goes to
    // the modem.
    const atdev::AtReply reply = m_pChannel->Run({"AT+CPIN=\"2468\"", "", "AT+CPIN=\"****\""}, 2000);
    EXPECT_TRUE(reply.IsCme(16));
    // Guards trace[0] below, and keeps the loop from passing on an empty trace.
    ASSERT_FALSE(trace.empty());
    for (const std::string& line : trace)
        EXPECT_EQ(line.find("2468"), std::string::npos) << line;
    EXPECT_EQ(trace[0], "> AT+CPIN=\"****\"");
}

TEST_F(PtyPortTest, ASecondOpenOfAHeldPortIsBusy)
{
    CSerialPort second;
    // The fixture's own port still holds the terminal.
    EXPECT_EQ(second.Open(m_pty.Path()), PortOpen::Busy);
}

TEST(SerialPort, TellsAMissingDeviceFromOneThatIsNoTerminal)
{
    CSerialPort port;
    EXPECT_EQ(port.Open("/dev/no-such-modem-port"), PortOpen::Missing);
    // /dev/null exists and can be opened but is no terminal, hence Failed and not Missing.
    EXPECT_EQ(port.Open("/dev/null"), PortOpen::Failed);
    EXPECT_FALSE(port.IsOpen());
    std::string out;
    EXPECT_EQ(port.Read(out, 10), PortIo::Gone);
}

TEST(SerialPort, IsFreeAgainOnceClosed)
{
    emuat::CPty pty;
    ASSERT_TRUE(pty.Open());
    {
        // The inner scope matters: only the destructor lets go of the port, with no explicit
        // close.
        CSerialPort first;
        ASSERT_EQ(first.Open(pty.Path()), PortOpen::Ok);
    }
    CSerialPort again;
    EXPECT_EQ(again.Open(pty.Path()), PortOpen::Ok);
}
