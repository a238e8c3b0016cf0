// The channel keeps every answer with its own command: answers that come
// after their command's limit, markers that are late themselves, answers that
// never come and numeric result codes, on a scripted port under the virtual
// clock (a wait for an answer costs no real time).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "AtChannel.h"
#include "Platform/Clock.h"

using atdev::AtFinal;
using atdev::AtReply;

namespace {

constexpr int kLimitMs = 100;

// What the scripted modem does with the n-th line written to it (counted from 0).
struct Script {
    std::set<int> late; // answered just before the next line's answer
    std::set<int> lost; // never answered
    bool bNumeric = false;
};

// "AT+X=n" is answered "+X: n" and OK for an even n, "+CME ERROR: n" for an
// odd one, so that an answer taken for another command's shows.
std::string Answer(const std::string& line, bool numeric)
{
    const std::string ok = numeric ? "0\r" : "\r\nOK\r\n";
    if (line == "AT+GCAP")
        return "\r\n+GCAP: +CGSM,+DS\r\n" + ok;
    if (line.compare(0, 5, "AT+X=") == 0) {
        const int n = std::stoi(line.substr(5));
        if (n % 2 == 1)
            return "\r\n+CME ERROR: " + std::to_string(n) + "\r\n";
        return "\r\n+X: " + std::to_string(n) + "\r\n" + ok;
    }
    return numeric ? "4\r" : "\r\nERROR\r\n";
}

class ScriptedPort : public atdev::IAtPort {
public:
    ScriptedPort(Script script, std::vector<std::string>& written) : m_script(std::move(script)), m_written(written) {}

    atdev::PortIo Write(const std::string& data, int /*timeoutMs*/) override
    {
        m_strPartial += data;
        size_t cr;
        while ((cr = m_strPartial.find('\r')) != std::string::npos) {
            const std::string line = m_strPartial.substr(0, cr);
            m_strPartial.erase(0, cr + 1);
            const int index = static_cast<int>(m_written.size());
            m_written.push_back(line);
            if (m_script.lost.count(index))
                continue;
            const std::string answer = Answer(line, m_script.bNumeric);
            if (m_script.late.count(index)) {
                m_strHeld += answer;
            } else {
                m_strOut += m_strHeld + answer;
                m_strHeld.clear();
            }
        }
        return atdev::PortIo::Ok;
    }

    atdev::PortIo Read(std::string& out, int timeoutMs) override
    {
        if (m_strOut.empty()) {
            platform::SleepMs(static_cast<uint32_t>(timeoutMs));
            return atdev::PortIo::Timeout;
        }
        out += m_strOut;
        m_strOut.clear();
        return atdev::PortIo::Ok;
    }

private:
    Script m_script;
    std::vector<std::string>& m_written;
    std::string m_strPartial;
    std::string m_strHeld;
    std::string m_strOut;
};

class ChannelStepTest : public ::testing::Test {
protected:
    void Open(const Script& script)
    {
        m_written.clear();
        m_pChannel = std::make_unique<atdev::CAtChannel>(std::make_unique<ScriptedPort>(script, m_written));
    }

    AtReply X(int n) { return m_pChannel->Run({"AT+X=" + std::to_string(n), "+X", ""}, kLimitMs); }

    // The reply to AT+X=n is its own answer, or no answer at all.
    static void ExpectOwnOrNone(const AtReply& reply, int n)
    {
        switch (reply.final) {
        case AtFinal::Ok:
            EXPECT_EQ(n % 2, 0) << n;
            ASSERT_EQ(reply.lstLines.size(), 1u) << n;
            EXPECT_EQ(reply.lstLines[0], "+X: " + std::to_string(n));
            break;
        case AtFinal::CmeError:
            EXPECT_EQ(reply.nCode, n);
            break;
        case AtFinal::Timeout:
        case AtFinal::Gone:
            break;
        default:
            ADD_FAILURE() << "command " << n << " ended " << static_cast<int>(reply.final);
        }
    }

    platform::ScopedVirtualClock m_clock;
    std::vector<std::string> m_written;
    std::unique_ptr<atdev::CAtChannel> m_pChannel;
};

} // namespace

TEST_F(ChannelStepTest, ALateAnswerIsDroppedAndTheNextCommandGetsItsOwn)
{
    struct Case {
        const char* name;
        Script script;
        std::vector<AtFinal> finals; // of AT+X=1, AT+X=2, AT+X=3, AT+X=4
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"nothing late",
         {},
         {AtFinal::CmeError, AtFinal::Ok, AtFinal::CmeError, AtFinal::Ok},
         {"AT+X=1", "AT+X=2", "AT+X=3", "AT+X=4"}},
        // The late +CME ERROR: 1 comes before the marker's answer and is dropped.
        {"a late error",
         {{0}, {}, false},
         {AtFinal::Timeout, AtFinal::Ok, AtFinal::CmeError, AtFinal::Ok},
         {"AT+X=1", "AT+GCAP", "AT+X=2", "AT+X=3", "AT+X=4"}},
        {"a late OK",
         {{1}, {}, false},
         {AtFinal::CmeError, AtFinal::Timeout, AtFinal::CmeError, AtFinal::Ok},
         {"AT+X=1", "AT+X=2", "AT+GCAP", "AT+X=3", "AT+X=4"}},
        // The marker is late too: the next bring-back waits for both its answers.
        {"a late marker",
         {{0, 1}, {}, false},
         {AtFinal::Timeout, AtFinal::Timeout, AtFinal::CmeError, AtFinal::Ok},
         {"AT+X=1", "AT+GCAP", "AT+GCAP", "AT+X=3", "AT+X=4"}},
        // An answer that never comes leaves nothing behind.
        {"a lost answer",
         {{}, {0}, false},
         {AtFinal::Timeout, AtFinal::Ok, AtFinal::CmeError, AtFinal::Ok},
         {"AT+X=1", "AT+GCAP", "AT+X=2", "AT+X=3", "AT+X=4"}},
        // Three commands in a row without an answer of their own: the modem is gone.
        {"a lost marker",
         {{}, {0, 1, 2}, false},
         {AtFinal::Timeout, AtFinal::Timeout, AtFinal::Timeout, AtFinal::Gone},
         {"AT+X=1", "AT+GCAP", "AT+GCAP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.script);
        for (int n = 1; n <= 4; ++n) {
            const AtReply reply = X(n);
            EXPECT_EQ(reply.final, c.finals[n - 1]) << "AT+X=" << n;
            ExpectOwnOrNone(reply, n);
        }
        EXPECT_EQ(m_written, c.written);
    }
}

// Whatever answers come late or never, no command ever ends with another's answer.
TEST_F(ChannelStepTest, NoAnswerIsEverTakenForAnotherCommands)
{
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        Script script;
        for (int line = 0; line < 60; ++line) {
            const unsigned roll = random() % 10;
            if (roll < 3)
                script.late.insert(line);
            else if (roll == 3)
                script.lost.insert(line);
        }
        script.bNumeric = round % 2 == 1;
        Open(script);
        for (int n = 1; n <= 20; ++n)
            ExpectOwnOrNone(X(n), n);
        if (HasFailure())
            FAIL() << "round " << round;
    }
}

TEST_F(ChannelStepTest, ANewPortWhoseMarkerIsLateIsBroughtInStepByTheNext)
{
    Script script;
    script.late = {0};
    Open(script);
    EXPECT_EQ(m_pChannel->BringInStep(kLimitMs).final, AtFinal::Timeout);
    EXPECT_FALSE(m_pChannel->IsInStep());
    const AtReply reply = X(2);
    EXPECT_TRUE(reply.IsOk());
    ExpectOwnOrNone(reply, 2);
    EXPECT_TRUE(m_pChannel->IsInStep());
    EXPECT_EQ(m_written, (std::vector<std::string>{"AT+GCAP", "AT+GCAP", "AT+X=2"}));
}

TEST_F(ChannelStepTest, UnderstandsNumericResultCodesUntilToldOtherwise)
{
    Script script;
    script.bNumeric = true;
    Open(script);
    const AtReply capabilities = m_pChannel->BringInStep(kLimitMs);
    ASSERT_TRUE(capabilities.IsOk());
    EXPECT_EQ(capabilities.lstLines, (std::vector<std::string>{"+GCAP: +CGSM,+DS"}));
    EXPECT_TRUE(X(2).IsOk());
    EXPECT_EQ(m_pChannel->Run({"AT+NONE", "", ""}, kLimitMs).final, AtFinal::Error);
    // In words only, a lone 0 is no final result code.
    m_pChannel->SetResultForm(atdev::ResultForm::Verbose);
    EXPECT_EQ(X(2).final, AtFinal::Timeout);
}
