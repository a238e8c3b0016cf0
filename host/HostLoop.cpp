// The host's main loop: the records of the plug-in's callbacks taken in
// turn, the next command of the script or the user, waits and progress lines.
#include <iostream>
#include <thread>

#include "DetectDevExports.h"
#include "HostApp.h"
#include "HostSignals.h"
#include "InputReader.h"
#include "Names.h"
#include "OutOfMemory.h"
#include "Platform/TextConv.h"

namespace host {
namespace {

// Long enough for the slowest outcome of a modem that answers: a SIM that never
// becomes ready ends initialisation after about 62 s, a UIM modem without a
// card reports it after about 33 s.
constexpr int kDefaultWaitMs = 90000;
// The silence that "wait quiet" asks for, unless the wait's own limit calls for less; see
// WaitSatisfied.
constexpr int kQuietMs = 1500;
// Progress lines appear only after this much silence, and at least this far apart.
constexpr int64_t kTickMs = 2000;

} // namespace

void CHostApp::Loop()
{
    if (m_bInteractive) {
        if (!m_printer.IsJson() && platform::StandardStreamsAreTerminal())
            m_pEditor = StartLineEditor(m_pQueue, m_pConsolePorts);
        if (m_pEditor)
            m_printer.SetLineEditor(m_pEditor.get());
        m_printer.Hint("type commands, help lists them");
        if (!m_pEditor)
            StartInputReader(m_pQueue);
    }
    // A person at the keyboard is not cut short unless asked to be; commands
    // from a pipe or a file are a script like any other.
    const bool person = m_bInteractive && platform::StandardInputIsTerminal();
    const int timeoutMs = m_options.nTimeoutMs > 0       ? m_options.nTimeoutMs
                          : (m_bHaveScenario && !person) ? m_scenario.nTimeoutMs
                                                         : 0;
    while (!m_bQuit && !StopRequested()) {
        if (m_queue.Lost() > m_nLostReported) {
            m_nLostReported = m_queue.Lost();
            m_printer.Print("error", "no memory: " + std::to_string(m_nLostReported) +
                                         " callbacks of the plug-in could not be recorded");
        }
        HostRecord record;
        if (m_queue.Pop(record, 20)) {
            Handle(record);
            continue;
        }
        if (timeoutMs > 0 && m_printer.ElapsedMs() > timeoutMs) {
            m_printer.Print("timeout", "the scenario did not end within " + std::to_string(timeoutMs) + " ms");
            m_bTimedOut = true;
            if (m_pCheck)
                m_pCheck->OnRunTimedOut(timeoutMs);
            break;
        }
        Tick();
        if (m_bWaiting) {
            if (WaitSatisfied()) {
                m_bWaiting = false;
                if (m_pCheck)
                    m_pCheck->OnWaitEnded(m_nStep, m_strStepLine, false);
                continue;
            }
            const int limit = m_wait.nTimeoutMs > 0 ? m_wait.nTimeoutMs : kDefaultWaitMs;
            if (m_printer.ElapsedMs() - m_nWaitStartMs > limit) {
                m_printer.Print("timeout",
                                std::string("gave up waiting for ") + emuscenario::WaitTargetName(m_wait.waitTarget) +
                                    " after " + std::to_string(limit) + " ms",
                                JsonObject({{"wait", emuscenario::WaitTargetName(m_wait.waitTarget)}}));
                m_bWaiting = false;
                if (m_pCheck)
                    m_pCheck->OnWaitEnded(m_nStep, m_strStepLine, true);
            }
            continue;
        }
        if (m_nSleepUntilMs >= 0) {
            if (m_printer.ElapsedMs() < m_nSleepUntilMs)
                continue;
            m_nSleepUntilMs = -1;
        }
        ConsoleCommand command;
        if (NextCommand(command))
            Execute(command);
    }
    // The terminal is given back before the summary.
    m_printer.SetLineEditor(nullptr);
    m_pEditor.reset();
}

bool CHostApp::StopRequested()
{
    if (m_nStopExit != 0)
        return true;
    if (m_printer.OutputFailed()) {
        m_nStopExit = kExitOutputFailed;
        return true;
    }
    // Memory ran out somewhere in the process: what the plug-in reports can
    // no longer be trusted to be whole (main says why at the end).
    if (MemoryRanOut()) {
        m_nStopExit = kExitEnvironment;
        return true;
    }
    switch (platform::PendingStopRequest()) {
    case platform::StopRequest::None:
        return false;
    case platform::StopRequest::Interrupt:
        m_nStopExit = kExitInterrupted;
        m_printer.Print("stop", "interrupted: stopping", JsonObject({{"reason", "interrupt"}}));
        return true;
    case platform::StopRequest::Terminate:
        m_nStopExit = kExitTerminated;
        m_printer.Print("stop", "asked to end: stopping", JsonObject({{"reason", "terminate"}}));
        return true;
    }
    return false;
}

bool CHostApp::NextCommand(ConsoleCommand& command)
{
    std::string line;
    if (!m_bInteractive) {
        if (m_nScriptIndex >= m_lstScript.size()) {
            m_bQuit = true; // a script ends the program at its end
            return false;
        }
        m_nStep = m_nScriptIndex;
        line = m_lstScript[m_nScriptIndex++];
    } else {
        m_nStep = CScenarioCheck::kNoStep;
        if (m_lstInput.empty() && m_pEditor)
            m_pEditor->ShowPrompt();
        if (m_lstInput.empty()) {
            if (m_bInputEnded)
                m_bQuit = true;
            return false;
        }
        line = m_lstInput.front();
        m_lstInput.pop_front();
    }
    m_strStepLine = line;
    std::string error;
    if (!ParseConsoleCommand(line, command, error)) {
        m_printer.Print("error", error, JsonObject({{"line", line}}));
        return false;
    }
    const bool any = command.base.verb != emuscenario::CommandVerb::Empty || command.control != ControlAction::None;
    if (any)
        m_printer.Print("command", "> " + EscapeControl(line), JsonObject({{"command", line}}));
    return any;
}

// Tested by the loop when the queue gave no record. Most targets are states and are fulfilled at
// once if already true. Lock and list are counted events: a fulfilled wait uses them up, so the
// test changes state and must not be called just to look.
bool CHostApp::WaitSatisfied()
{
    using emuscenario::WaitTarget;
    switch (m_wait.waitTarget) {
    case WaitTarget::Ready:
        return m_bReady;
    case WaitTarget::Pin:
        return m_prompt == Prompt::Pin;
    case WaitTarget::Puk:
        return m_prompt == Prompt::Puk || m_prompt == Prompt::Blocked;
    case WaitTarget::Choice:
        return m_bChoicePending;
    case WaitTarget::Lock:
        // Takes all locks counted so far. With 3 counted and 1 seen, one wait is fulfilled and
        // sets seen to 3, and the next needs a fourth. A lock that came before the wait began also
        // counts.
        if (m_nLockSeen < m_nLockCount) {
            m_nLockSeen = m_nLockCount;
            return true;
        }
        return false;
    case WaitTarget::Gone:
        return m_bGone;
    case WaitTarget::List:
        // A device list that no earlier "wait list" has taken.
        if (m_nListSeen < m_nListCount) {
            m_nListSeen = m_nListCount;
            return true;
        }
        return false;
    case WaitTarget::Quiet: {
        // Half the wait's own limit at most, so the silence can be reached before the limit: a
        // limit of 1000 ms asks for 500 ms, one of 10000 ms for the full 1500 ms.
        const int quietMs = m_wait.nTimeoutMs > 0 ? std::min(m_wait.nTimeoutMs / 2, kQuietMs) : kQuietMs;
        if (m_printer.ElapsedMs() - m_printer.LastPrintMs() < quietMs)
            return false;
        auto pending = reinterpret_cast<DetectDevEmuPendingFn>(m_detectModule.GetSymbol(DETECTDEV_EMU_PENDING));
        // Silence alone is not enough while the simulator still has something pending. A detection
        // module without this function is judged by silence only.
        return !pending || pending() <= 0;
    }
    }
    return false;
}

// Shows that the program is alive during long silences. Both the last print and the last progress
// line must be at least kTickMs old.
void CHostApp::Tick()
{
    const int64_t now = m_printer.ElapsedMs();
    if (now - m_printer.LastPrintMs() < kTickMs || now - m_nLastTickMs < kTickMs)
        return;
    m_nLastTickMs = now;
    // Bring-up takes precedence over an open wait, as it says more about the cause of the delay.
    // The time is in whole seconds: 5400 ms shows as 5 s.
    if (m_bBusy)
        m_printer.Progress("... the device is being brought up, waiting for the SIM (" +
                           std::to_string((now - m_nBusySinceMs) / 1000) + " s)");
    else if (m_bWaiting)
        m_printer.Progress(std::string("... waiting for ") + emuscenario::WaitTargetName(m_wait.waitTarget));
}

} // namespace host
