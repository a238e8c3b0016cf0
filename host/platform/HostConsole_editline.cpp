// The line editor on libedit's readline interface, in its callback mode: a
// thread waits for keys (or a stop request) and hands each one to the
// editor; a mutex keeps the editor's state to one thread at a time.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <editline/readline.h>

#include "HostConsole.h"

namespace platform {

bool StandardStreamsAreTerminal()
{
    return isatty(0) && isatty(1);
}

bool StandardOutputIsTerminal()
{
    return isatty(1) != 0;
}

namespace {

class CEditLine;
CEditLine* g_pActive = nullptr; // the readline interface has one editor per process

class CEditLine : public CLineEditor {
public:
    CEditLine(const std::string& prompt, LineHandler handler) : m_strPrompt(prompt), m_fnHandler(std::move(handler)) {}

    bool Begin()
    {
        if (pipe(m_hWake) != 0)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        g_pActive = this;
        rl_catch_signals = 0; // the host's own handlers see Ctrl-C
        rl_callback_handler_install(m_strPrompt.c_str(), &CEditLine::OnLine);
        m_thread = std::thread([this]() { Run(); });
        return true;
    }

    ~CEditLine() override
    {
        m_bStop = true;
        if (m_hWake[1] >= 0 && write(m_hWake[1], "x", 1) < 0) {
            // The thread still ends at its next key or poll round.
        }
        if (m_thread.joinable())
            m_thread.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bShown)
                fputs("\r\x1b[K", stdout);
            rl_callback_handler_remove(); // gives the terminal back
            g_pActive = nullptr;
        }
        fflush(stdout);
        for (int fd : m_hWake) {
            if (fd >= 0)
                close(fd);
        }
    }

    void HideLine() override
    {
        m_mutex.lock();
        if (m_bShown)
            fputs("\r\x1b[K", stdout);
    }

    void ShowLine() override
    {
        // Right after a line the editor still holds it until the next key:
        // an empty prompt is what the user sees.
        if (m_bShown && !m_bStop && m_bFresh)
            fputs(m_strPrompt.c_str(), stdout);
        else if (m_bShown && !m_bStop)
            rl_forced_update_display();
        fflush(stdout);
        m_mutex.unlock();
    }

private:
    static void OnLine(char* line)
    {
        CEditLine* self = g_pActive;
        if (!self) {
            free(line);
            return;
        }
        if (!line) {
            self->m_bShown = false;
            self->m_bEnded = true;
            self->Deliver(nullptr);
            return;
        }
        if (*line)
            add_history(line);
        self->m_bLineTaken = true;
        const std::string text(line);
        free(line);
        self->Deliver(&text);
    }

    void Deliver(const std::string* line)
    {
        try {
            m_fnHandler(line);
        } catch (...) {
            // The handler records what it can; nothing leaves this thread.
        }
    }

    void Run()
    {
        while (!m_bStop && !m_bEnded) {
            pollfd fds[2] = {{0, POLLIN, 0}, {m_hWake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                continue; // a signal: look at the stop flag again
            if (fds[1].revents)
                break;
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL) && !(fds[0].revents & POLLIN)) {
                m_bEnded = true;
                Deliver(nullptr);
                break;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            rl_callback_read_char();
            if (m_bLineTaken) {
                // libedit leaves the terminal in its own line mode after a
                // line: back to the editor's, so that keys are not echoed
                // raw before the next one is read.
                m_bLineTaken = false;
                rl_prep_terminal(1);
                m_bFresh = true;
            } else {
                m_bFresh = false;
            }
        }
    }

    std::string m_strPrompt;
    LineHandler m_fnHandler;
    std::mutex m_mutex;
    std::thread m_thread;
    int m_hWake[2] = {-1, -1};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bEnded{false};
    bool m_bShown = true;      // the prompt is on the screen
    bool m_bLineTaken = false; // a line was handed over by the last key
    bool m_bFresh = false;     // and no key came since
};

} // namespace

std::unique_ptr<CLineEditor> CLineEditor::Start(const std::string& prompt, LineHandler handler)
{
    auto editor = std::make_unique<CEditLine>(prompt, std::move(handler));
    if (!editor->Begin())
        return nullptr;
    return editor;
}

} // namespace platform
