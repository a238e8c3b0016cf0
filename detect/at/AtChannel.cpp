#include "AtChannel.h"

#include <algorithm>

#include "Platform/Clock.h"

namespace atdev {
namespace {

// The longest real wait on the port between two looks at the platform
// clock, which decides when a limit has passed.
constexpr int64_t kReadSliceMs = 100;

AtReply Ended(AtFinal final)
{
    AtReply reply;
    reply.final = final;
    return reply;
}

} // namespace

CAtChannel::CAtChannel(std::unique_ptr<IAtPort> port) : m_pPort(std::move(port)) {}

bool CAtChannel::IsMarkerLine(const std::string& line) const
{
    const size_t n = m_strMarkerPrefix.size();
    return line.size() > n && line.compare(0, n, m_strMarkerPrefix) == 0 && line[n] == ':';
}

void CAtChannel::UseFallbackMarker()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // What the old marker still owes is dropped with the rest before the new one's answer.
    m_strMarker = kFallbackMarkerCommand;
    m_strMarkerPrefix = kFallbackMarkerPrefix;
    m_nMarkersOwed = 0;
    m_bInStep = false;
}

void CAtChannel::HandOut(std::vector<std::string>& urcs)
{
    for (const std::string& urc : urcs) {
        Trace("urc " + urc);
        if (m_fnUrc)
            m_fnUrc(urc);
    }
    urcs.clear();
}

void CAtChannel::Trace(const std::string& text)
{
    if (m_fnTrace)
        m_fnTrace(text);
}

CAtChannel::Read CAtChannel::ReadLines(int64_t deadlineMs, const std::function<bool(const std::string&)>& onLine)
{
    std::string line;
    for (;;) {
        while (m_reader.Next(line)) {
            if (onLine(line))
                return Read::Done;
        }
        const int64_t left = deadlineMs - platform::NowMs();
        if (left <= 0)
            return Read::Timeout;
        std::string bytes;
        if (m_pPort->Read(bytes, static_cast<int>(std::min(left, kReadSliceMs))) == PortIo::Gone) {
            m_bGone = true;
            return Read::Gone;
        }
        m_reader.Feed(bytes.data(), bytes.size());
    }
}

void CAtChannel::TakeLeftovers()
{
    // Lines left from before belong to no command: unsolicited codes are handed
    // out. A marker's answer counts off one that is owed; one that nobody owes
    // means the channel is not in step.
    std::vector<std::string> urcs;
    std::string line;
    while (m_reader.Next(line)) {
        if (IsMarkerLine(line)) {
            if (m_nMarkersOwed > 0)
                --m_nMarkersOwed;
            else
                m_bInStep = false;
        } else if (IsUnsolicited(line, "")) {
            urcs.push_back(line);
        }
    }
    HandOut(urcs);
}

void CAtChannel::CountTimeout(AtReply& reply)
{
    if (reply.final != AtFinal::Timeout) {
        if (reply.final != AtFinal::Gone)
            m_nTimeouts = 0;
        return;
    }
    // A modem that stops answering is as good as gone: it is looked for again.
    if (++m_nTimeouts >= kSilentCommandsGone)
        m_bGone = true;
}

AtReply CAtChannel::Sync(int timeoutMs, bool endOnRefusal)
{
    Trace("> " + m_strMarker + " (bringing the channel in step)");
    TakeLeftovers();
    m_bMarkerRefused = false;
    const int64_t deadline = platform::NowMs() + timeoutMs;
    if (m_pPort->Write(m_strMarker + "\r", timeoutMs) == PortIo::Gone) {
        m_bGone = true;
        return Ended(AtFinal::Gone);
    }
    // The answers still owed come first, each a "+GCAP:" line and a final
    // result code; every other line before the last of them is a late answer.
    int needed = m_nMarkersOwed + 1;
    bool inAnswer = false;
    AtReply reply;
    std::vector<std::string> urcs;
    const Read read = ReadLines(deadline, [&](const std::string& line) {
        if (IsMarkerLine(line)) {
            inAnswer = true;
            reply.lstLines.assign(1, line);
            return false;
        }
        AtFinal kind = AtFinal::None;
        int code = 0;
        if (ParseFinal(line, kind, code, m_form)) {
            if (inAnswer && --needed == 0) {
                reply.final = kind;
                reply.nCode = code;
                return true;
            }
            // On a port just opened a refusal is taken for the marker's: a
            // late one of an earlier holder is dropped by the next marker.
            if (!inAnswer && endOnRefusal && needed == 1 && (kind == AtFinal::Error || kind == AtFinal::CmeError)) {
                m_bMarkerRefused = true;
                return true;
            }
            inAnswer = false;
            return false;
        }
        if (IsUnsolicited(line, ""))
            urcs.push_back(line);
        return false;
    });
    HandOut(urcs);
    if (read == Read::Gone)
        return Ended(AtFinal::Gone);
    if (m_bMarkerRefused) {
        m_bInStep = false;
        Trace("< " + m_strMarker + " refused: not in step");
        return Ended(AtFinal::Error);
    }
    if (read == Read::Timeout) {
        // A marker whose line has come owes only its final code, which is dropped as any lone one.
        m_nMarkersOwed = needed - (inAnswer ? 1 : 0);
        m_bInStep = false;
        Trace("< not in step: " + std::to_string(m_nMarkersOwed) + " answers owed");
        return Ended(AtFinal::Timeout);
    }
    m_nMarkersOwed = 0;
    m_bInStep = true;
    Trace("< in step");
    return reply;
}

AtReply CAtChannel::BringInStep(int timeoutMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_bGone || !m_pPort)
        return Ended(AtFinal::Gone);
    AtReply reply = Sync(timeoutMs);
    CountTimeout(reply);
    return reply;
}

AtReply CAtChannel::BringInStepFirst(int timeoutMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_bGone || !m_pPort)
        return Ended(AtFinal::Gone);
    AtReply reply = Sync(timeoutMs, true);
    CountTimeout(reply);
    return reply;
}

AtReply CAtChannel::Exchange(const AtCommand& command, int timeoutMs)
{
    Trace("> " + (command.strTrace.empty() ? command.strText : command.strTrace));
    TakeLeftovers();
    const int64_t deadline = platform::NowMs() + timeoutMs;
    if (m_pPort->Write(command.strText + "\r", timeoutMs) == PortIo::Gone) {
        m_bGone = true;
        return Ended(AtFinal::Gone);
    }
    const bool marker = command.strText == m_strMarker;
    bool markerSeen = false;
    bool unmatched = false;
    CAtExchange exchange(command.strText, command.strPrefix, m_form);
    std::vector<std::string> urcs;
    const Read read = ReadLines(deadline, [&](const std::string& line) {
        if (IsMarkerLine(line)) {
            if (!marker) {
                // A marker's answer where none is owed: the channel is not in step after all.
                unmatched = true;
                return true;
            }
            markerSeen = true;
        }
        const bool done = exchange.OnLine(line, urcs);
        HandOut(urcs);
        return done;
    });
    HandOut(urcs);
    if (read == Read::Gone)
        return Ended(AtFinal::Gone);
    if (unmatched) {
        m_bInStep = false;
        Trace("< an answer that is not this command's: not in step");
        return Ended(AtFinal::Timeout);
    }
    if (read == Read::Timeout) {
        exchange.Reply().final = AtFinal::Timeout;
        m_bInStep = false;
        if (marker && !markerSeen)
            ++m_nMarkersOwed;
    }
    return exchange.Reply();
}

AtReply CAtChannel::Run(const AtCommand& command, int timeoutMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_bGone || !m_pPort)
        return Ended(AtFinal::Gone);
    AtReply reply;
    TakeLeftovers();
    if (!m_bInStep) {
        reply = Sync(timeoutMs);
        if (!m_bInStep || m_bGone) {
            // The command is not sent: its answer could not be told from a late one.
            reply = Ended(m_bGone ? AtFinal::Gone : AtFinal::Timeout);
            CountTimeout(reply);
            return reply;
        }
    }
    reply = Exchange(command, timeoutMs);
    CountTimeout(reply);
    Trace("< final " + std::to_string(static_cast<int>(reply.final)) + " code " + std::to_string(reply.nCode) + ", " +
          std::to_string(reply.lstLines.size()) + " lines");
    return reply;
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
    if (io == PortIo::Gone) {
        m_bGone = true;
        return false;
    }
    m_reader.Feed(bytes.data(), bytes.size());
    TakeLeftovers();
    return true;
}

} // namespace atdev
