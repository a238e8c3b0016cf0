// One AT command at a time over a port: the command is written, lines are
// read until its final result code or its time limit, and unsolicited result
// codes are handed to a handler. A port that goes away, or a modem that lets
// three commands in a row run out of time, makes every later command end at
// once as Gone.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AtLineReader.h"
#include "AtPort.h"
#include "AtReply.h"

namespace atdev {

constexpr int kSilentCommandsGone = 3;

// The text of a command and what may be shown of it: codes are masked in the
// trace text, which is the only text the channel ever passes to its trace.
struct AtCommand {
    std::string strText;   // without the final CR
    std::string strPrefix; // the answer's prefix, e.g. "+CPIN"; empty for bare lines
    std::string strTrace;  // shown instead of strText; empty: strText holds no secret
};

class CAtChannel {
public:
    explicit CAtChannel(std::unique_ptr<IAtPort> port);

    AtReply Run(const AtCommand& command, int timeoutMs);
    // Reads what comes while no command runs, for at most timeoutMs, and hands
    // the unsolicited codes to the handler. False once the port has gone.
    bool Idle(int timeoutMs);
    // What has come while no command runs, without waiting: nothing when a
    // command runs now (its own reading hands the codes out).
    void PollUnsolicited();
    bool IsGone() const { return m_bGone; }

    void SetUrcHandler(std::function<void(const std::string&)> handler) { m_fnUrc = std::move(handler); }
    void SetTrace(std::function<void(const std::string&)> trace) { m_fnTrace = std::move(trace); }
    int DiscardedLines() const { return m_reader.Discarded(); }

private:
    void HandOut(std::vector<std::string>& urcs);

    std::recursive_mutex m_mutex;
    std::unique_ptr<IAtPort> m_pPort;
    CAtLineReader m_reader;
    std::atomic<bool> m_bGone{false}; // read by other threads without the lock
    int m_nTimeouts = 0;              // in a row
    bool m_bLate = false;             // the last command ran out of time: its answer may still come
    std::function<void(const std::string&)> m_fnUrc;
    std::function<void(const std::string&)> m_fnTrace;
};

} // namespace atdev
