// The line editor on the Windows console: a thread reads key events
// (ReadConsoleInputW), waiting on the console's input together with a stop
// event, hands them to the editor's core as keys and writes what the core
// redraws with WriteConsoleW. Where standard input or output is not a
// console (a pipe, a file), there is no editor and the host reads plain
// lines. A mutex keeps the core to one thread at a time.
#include <io.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "ConsoleKeyEvents.h"
#include "HostConsole.h"
#include "LineEditCore.h"
#include "Platform/TextConv.h"
#include "Win32Api.h"
#include "WinHandle.h"

namespace platform {

bool StandardStreamsAreTerminal()
{
    return _isatty(0) && _isatty(1);
}

bool StandardInputIsTerminal()
{
    return _isatty(0) != 0;
}

namespace {

class CConsoleEditor : public CLineEditor {
public:
    CConsoleEditor(LineEditorSetup setup, LineHandler handler)
        : m_core(std::move(setup)), m_fnHandler(std::move(handler))
    {
    }

    bool Begin()
    {
        m_hIn = ::GetStdHandle(STD_INPUT_HANDLE);
        m_hOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD outMode = 0;
        if (!m_hStop.Get() || !::GetConsoleMode(m_hIn, &m_nInputMode) || !::GetConsoleMode(m_hOut, &outMode))
            return false;
        // Keys one at a time, not echoed; Ctrl-C stays the console's own
        // (the host's control handler sees it); arrows as keys, not as
        // escape sequences.
        DWORD mode = m_nInputMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | kVirtualTerminalInput);
        mode |= ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
        if (!::SetConsoleMode(m_hIn, mode))
            return false;
        m_bModeSet = true;
        UpdateWidth();
        fflush(stdout);
        m_thread = std::thread([this]() { Run(); });
        return true;
    }

    ~CConsoleEditor() override
    {
        m_bStop = true;
        ::SetEvent(m_hStop.Get());
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_core.Hide();
        Write(m_core.TakeOutput());
        if (m_bModeSet)
            ::SetConsoleMode(m_hIn, m_nInputMode); // the console as it was
    }

    void HideLine() override
    {
        m_mutex.lock();
        m_core.Hide();
        Write(m_core.TakeOutput());
    }

    void ShowLine() override
    {
        fflush(stdout);
        if (!m_bStop) {
            m_core.ShowAgain();
            UpdateWidth();
            Write(m_core.TakeOutput());
        }
        m_mutex.unlock();
    }

    void ShowPrompt() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop)
            return;
        m_core.ShowPrompt();
        Write(m_core.TakeOutput());
    }

private:
    static constexpr DWORD kVirtualTerminalInput = 0x0200; // ENABLE_VIRTUAL_TERMINAL_INPUT

    // m_mutex held. What the C runtime holds goes first.
    void Write(const std::string& text)
    {
        if (text.empty())
            return;
        fflush(stdout);
        const std::wstring wide = Utf8ToWide(text);
        DWORD written = 0;
        ::WriteConsoleW(m_hOut, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }

    void UpdateWidth()
    {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (::GetConsoleScreenBufferInfo(m_hOut, &info) && info.srWindow.Right >= info.srWindow.Left)
            m_core.SetWidth(static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1));
    }

    void Deliver(const std::string* line, bool tooLong)
    {
        try {
            m_fnHandler(line, tooLong);
        } catch (...) {
            // The handler records what it can; nothing leaves this thread.
        }
    }

    // One batch of input records: the core sees every key, the screen is
    // redrawn once, then the lines are handed over. False when the input
    // has ended.
    bool Step()
    {
        // Nothing waiting (another reader took it): back to the wait, which
        // a stop request ends, rather than a read that blocks.
        DWORD waiting = 0;
        if (!::GetNumberOfConsoleInputEvents(m_hIn, &waiting))
            return false; // the console is gone
        if (waiting == 0)
            return true;
        INPUT_RECORD records[64];
        DWORD count = 0;
        if (!::ReadConsoleInputW(m_hIn, records, 64, &count))
            return false;
        std::vector<EditOutcome> outcomes;
        bool ended = false;
        bool interrupted = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (DWORD i = 0; i < count && !ended; ++i) {
                if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
                    UpdateWidth();
                    continue;
                }
                if (records[i].EventType != KEY_EVENT)
                    continue;
                const KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
                const EditKeyPress press = m_keys.Read(event.bKeyDown != FALSE, event.wVirtualKeyCode,
                                                       static_cast<char16_t>(event.uChar.UnicodeChar));
                const WORD repeat = event.wRepeatCount > 0 ? event.wRepeatCount : 1;
                for (WORD n = 0; n < repeat && !ended; ++n) {
                    EditOutcome outcome = m_core.Press(press);
                    ended = outcome.kind == EditOutcome::Kind::End;
                    interrupted = interrupted || outcome.kind == EditOutcome::Kind::Interrupt;
                    if (outcome.kind == EditOutcome::Kind::Line)
                        outcomes.push_back(std::move(outcome));
                }
            }
            Write(m_core.TakeOutput());
        }
        if (interrupted)
            ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0); // as the console does with Ctrl-C
        for (const EditOutcome& outcome : outcomes)
            Deliver(&outcome.strLine, outcome.bTooLong);
        return !ended;
    }

    void Run()
    {
        const HANDLE handles[2] = {m_hStop.Get(), m_hIn};
        for (;;) {
            const DWORD woken = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            if (m_bStop || woken != WAIT_OBJECT_0 + 1)
                break;
            bool going = false;
            try {
                going = Step();
            } catch (...) {
                // No memory for a line: the input ends as if it were closed.
            }
            if (!going)
                break;
        }
        if (m_bStop)
            return;
        {
            // The input has ended: the prompt goes, nothing more is typed.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_core.Hide();
            Write(m_core.TakeOutput());
        }
        Deliver(nullptr, false);
    }

    CLineEditCore m_core;
    LineHandler m_fnHandler;
    CWinHandle m_hStop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)}; // manual reset, unset
    HANDLE m_hIn = nullptr; // the process's own standard handles: not closed here
    HANDLE m_hOut = nullptr;
    DWORD m_nInputMode = 0;
    bool m_bModeSet = false;
    std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    CConsoleKeyReader m_keys;
};

} // namespace

std::unique_ptr<CLineEditor> CLineEditor::Start(LineEditorSetup setup, LineHandler handler)
{
    auto editor = std::make_unique<CConsoleEditor>(std::move(setup), std::move(handler));
    if (!editor->Begin())
        return nullptr;
    return editor;
}

} // namespace platform
