/*
 * Carries out AT commands over the port and sorts what comes back into answers and unsolicited
 * codes. Run, Idle and PollUnsolicited share one line reader, which is why one recursive mutex
 * keeps threads apart. Run feeds lines to an exchange until that reports the end. Nothing here
 * clears m_bGone once it is set, so a channel that has gone stays so.
 */
#include "AtChannel.h"

#include <chrono>

namespace atdev {
namespace {

// Not negative, and cut to whole milliseconds: 0.9 ms left gives 0, which Run takes as time run
// out.
int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

CAtChannel::CAtChannel(std::unique_ptr<IAtPort> port) : m_pPort(std::move(port)) {}

// Runs under the caller's lock. The list is emptied because Run passes the same one again on each
// turn of its loop, and a code must not be handed out twice.
void CAtChannel::HandOut(std::vector<std::string>& urcs)
{
    for (const std::string& urc : urcs) {
        if (m_fnTrace)
            m_fnTrace("urc " + urc);
        if (m_fnUrc)
            m_fnUrc(urc);
    }
    urcs.clear();
}

AtReply CAtChannel::Run(const AtCommand& command, int timeoutMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    AtReply gone;
    gone.final = AtFinal::Gone;
    if (m_bGone || !m_pPort)
        return gone;
    if (m_fnTrace)
        m_fnTrace("> " + (command.strTrace.empty() ? command.strText : command.strTrace));

    // Lines left from before belong to no command: unsolicited, or late answers.
    // After a command that ran out of time, what has come since is taken too,
    // so that its late answer is not read as this command's.
    if (m_bLate) {
        std::string bytes;
        while (m_pPort->Read(bytes, 0) == PortIo::Ok) {
        }
        m_reader.Feed(bytes.data(), bytes.size());
        m_bLate = false;
    }
    std::vector<std::string> urcs;
    std::string line;
    while (m_reader.Next(line)) {
        if (IsUnsolicited(line, ""))
            urcs.push_back(line);
    }
    HandOut(urcs);

    // One deadline serves the whole command: with a limit of 5000 ms and 1200 ms spent, the next
    // read may wait 3800 ms at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (m_pPort->Write(command.strText + "\r", timeoutMs) == PortIo::Gone) {
        m_bGone = true;
        return gone;
    }
    CAtExchange exchange(command.strText, command.strPrefix);
    for (;;) {
        bool done = false;
        while (!done && m_reader.Next(line))
            done = exchange.OnLine(line, urcs);
        HandOut(urcs);
        if (done)
            break;
        // Checked only after the lines at hand are used up, so an answer already received counts
        // even at the limit.
        const int left = RemainingMs(deadline);
        if (left == 0) {
            exchange.Reply().final = AtFinal::Timeout;
            m_bLate = true;
            // A modem that stops answering is as good as gone: it is looked for again.
            if (++m_nTimeouts >= kSilentCommandsGone)
                m_bGone = true;
            break;
        }
        std::string bytes;
        const PortIo io = m_pPort->Read(bytes, left);
        if (io == PortIo::Gone) {
            m_bGone = true;
            exchange.Reply().final = AtFinal::Gone;
            break;
        }
        m_reader.Feed(bytes.data(), bytes.size());
    }
    // Any other end, an error answer included, breaks the row: two timeouts, an answer and two
    // more timeouts leave the channel in use.
    if (exchange.Reply().final != AtFinal::Timeout)
        m_nTimeouts = 0;
    if (m_fnTrace) {
        const AtReply& reply = exchange.Reply();
        m_fnTrace("< final " + std::to_string(static_cast<int>(reply.final)) + " code " + std::to_string(reply.nCode) +
                  ", " + std::to_string(reply.lstLines.size()) + " lines");
    }
    return exchange.Reply();
}

void CAtChannel::PollUnsolicited()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex, std::try_to_lock);
    if (lock.owns_lock())
        Idle(0);
}

bool CAtChannel::Idle(int timeoutMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_bGone || !m_pPort)
        return false;
    std::string bytes;
    const PortIo io = m_pPort->Read(bytes, timeoutMs);
    // Only a port that has gone gives false; a read that ran out of time goes on and returns true.
    if (io == PortIo::Gone) {
        m_bGone = true;
        return false;
    }
    m_reader.Feed(bytes.data(), bytes.size());
    std::vector<std::string> urcs;
    std::string line;
    while (m_reader.Next(line)) {
        if (IsUnsolicited(line, ""))
            urcs.push_back(line);
    }
    HandOut(urcs);
    return true;
}

} // namespace atdev
