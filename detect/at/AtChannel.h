// One AT command at a time over a port: the command is written, lines are
// read until its final result code or its time limit, and unsolicited result
// codes are handed to a handler. A port that goes away, or a modem that lets
// three commands in a row run out of time, makes every later command end at
// once as Gone.
//
// Every answer is matched to its command. After a command runs out of time
// its answer may still come, so the channel is out of step: before the next
// command it sends a marker (AT+GCAP, whose "+GCAP:" line no other command
// sent here answers with) and drops everything up to the marker's answer. A
// marker that itself runs out of time is owed: the next bring-back waits for
// its answer as well as its own. While the channel cannot be brought back no
// command is sent, and the command ends as Timeout: never as another's answer.
//
// The limits are kept on the platform clock: the port is waited on in short
// slices, and a limit has passed when the clock says so.
//
// A modem that refuses AT+GCAP is brought in step with AT+CMEE? instead: its
// "+CMEE:" line is unique too (the module only ever sets +CMEE, which answers
// a bare OK), and a modem that gives +CME ERROR knows the command. A bare
// "AT" or "ATE0" would not do: their OK cannot be told from a late OK.
#pragma once

#include <atomic>
#include <cstdint>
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

// The marker that brings the channel back in step, and its answer's prefix.
constexpr char kMarkerCommand[] = "AT+GCAP";
constexpr char kMarkerPrefix[] = "+GCAP";
// The marker of a modem that refuses AT+GCAP.
constexpr char kFallbackMarkerCommand[] = "AT+CMEE?";
constexpr char kFallbackMarkerPrefix[] = "+CMEE";

class CAtChannel {
public:
    explicit CAtChannel(std::unique_ptr<IAtPort> port);

    AtReply Run(const AtCommand& command, int timeoutMs);
    // Sends the marker and drops everything before its answer, which it
    // returns (the modem's capabilities). A port just opened may still carry
    // the late answer of a command an earlier holder sent: its first users
    // call this before anything else.
    AtReply BringInStep(int timeoutMs);
    // A port just opened: as BringInStep, but a refusal where the marker's
    // answer was awaited ends the wait at once (MarkerRefused tells so), and
    // the caller may bring it in step with the fallback marker.
    AtReply BringInStepFirst(int timeoutMs);
    bool MarkerRefused() const { return m_bMarkerRefused; }
    // From now on AT+CMEE? is the marker; markers owed so far are no longer waited for.
    void UseFallbackMarker();
    bool UsesFallbackMarker() const { return m_strMarker == kFallbackMarkerCommand; }
    bool IsInStep() const { return m_bInStep; }
    // Numeric result codes are understood until the port is known to give words.
    void SetResultForm(ResultForm form) { m_form = form; }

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
    enum class Read { Done, Timeout, Gone };
    // Feeds the lines that come to onLine until it says the answer is done,
    // the deadline passes or the port goes.
    Read ReadLines(int64_t deadlineMs, const std::function<bool(const std::string&)>& onLine);
    AtReply Sync(int timeoutMs, bool endOnRefusal = false);
    bool IsMarkerLine(const std::string& line) const;
    AtReply Exchange(const AtCommand& command, int timeoutMs);
    void TakeLeftovers();
    void CountTimeout(AtReply& reply);
    void HandOut(std::vector<std::string>& urcs);
    void Trace(const std::string& text);

    std::recursive_mutex m_mutex;
    std::unique_ptr<IAtPort> m_pPort;
    CAtLineReader m_reader;
    std::atomic<bool> m_bGone{false}; // read by other threads without the lock
    int m_nTimeouts = 0;              // in a row
    bool m_bInStep = true;            // every command sent so far has had its answer
    int m_nMarkersOwed = 0;           // markers sent whose answer has not come yet
    std::string m_strMarker = kMarkerCommand;
    std::string m_strMarkerPrefix = kMarkerPrefix;
    bool m_bMarkerRefused = false;
    ResultForm m_form = ResultForm::NumericToo;
    std::function<void(const std::string&)> m_fnUrc;
    std::function<void(const std::string&)> m_fnTrace;
};

} // namespace atdev
