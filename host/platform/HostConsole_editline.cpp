// The line editor on libedit's own interface, fed one key at a time: a
// thread reads the terminal itself (so that a stop request can wake it),
// drops what would make the line longer than its limit, ends the input at
// Ctrl-D on an empty line, and hands every other key to the editor. A mutex
// keeps the editor's state to one thread at a time.
//
// The editor never sees more than the limit: libedit's readline interface
// corrupts its heap on lines of a few thousand characters, and even its own
// interface redraws the whole line at every key (a pasted megabyte would take
// minutes).
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include <histedit.h>

#include "HostConsole.h"
#include "LineEditCore.h"

namespace platform {

bool StandardStreamsAreTerminal()
{
    return isatty(0) && isatty(1);
}

bool StandardInputIsTerminal()
{
    return isatty(0) != 0;
}

namespace {

constexpr unsigned char kCtrlD = 0x04;
constexpr unsigned char kTab = 0x09;
constexpr unsigned char kDelete = 0x7f;

// A key that adds a character to the line (the bytes of a longer character
// each count as one).
bool AddsCharacter(unsigned char c)
{
    return (c >= 0x20 && c != kDelete) || c == kTab;
}

class CEditLine : public CLineEditor {
public:
    CEditLine(LineEditorSetup setup, LineHandler handler)
        : m_setup(std::move(setup)), m_strPrompt(m_setup.strPrompt), m_nMaxLength(m_setup.nMaxLength),
          m_fnHandler(std::move(handler))
    {
    }

    bool Begin()
    {
        if (pipe(m_hWake) != 0)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pEditor = el_init("devmgr-host", stdin, stdout, stderr);
        m_pHistory = history_winit();
        m_pSaved = history_winit();
        if (!m_pEditor || !m_pHistory || !m_pSaved)
            return false;
        HistEventW event;
        for (HistoryW* history : {m_pHistory, m_pSaved}) {
            history_w(history, &event, H_SETSIZE, 1000);
            history_w(history, &event, H_SETUNIQUE, 1); // a line repeated at once is kept once
            if (!m_setup.strHistoryFile.empty())
                history_w(history, &event, H_LOAD, m_setup.strHistoryFile.c_str()); // none yet: fine
        }
        el_set(m_pEditor, EL_CLIENTDATA, this);
        el_set(m_pEditor, EL_EDITOR, "emacs");
        el_set(m_pEditor, EL_SIGNAL, 0); // the host's own handlers see Ctrl-C
        el_set(m_pEditor, EL_PROMPT, &CEditLine::Prompt);
        el_set(m_pEditor, EL_GETCFN, &CEditLine::NextKey);
        el_wset(m_pEditor, EL_HIST, history_w, m_pHistory);
        if (m_setup.fnComplete) {
            // The wide form: the narrow one copies the two names and never
            // frees them.
            el_wset(m_pEditor, EL_ADDFN, L"devmgr-complete", L"complete the word", &CEditLine::Complete);
            el_wset(m_pEditor, EL_BIND, L"^I", L"devmgr-complete", nullptr);
        }
        // A repeat count (Esc and digits) would insert up to a million
        // characters with one key: not bound.
        for (char digit = '0'; digit <= '9'; ++digit) {
            const char key[] = {'\\', 'e', digit, '\0'};
            el_set(m_pEditor, EL_BIND, key, "ed-unassigned", nullptr);
        }
        // One key at a time; this also sets the terminal up. The prompt
        // waits for ShowPrompt.
        el_set(m_pEditor, EL_UNBUFFERED, 1);
        fflush(stdout);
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
            if (m_pEditor)
                el_end(m_pEditor); // gives the terminal back
            if (m_pHistory)
                history_wend(m_pHistory);
            if (m_pSaved)
                history_wend(m_pSaved);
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
        if (m_bShown && !m_bStop)
            el_set(m_pEditor, EL_REFRESH); // the prompt and the line as they were
        fflush(stdout);
        m_mutex.unlock();
    }

    void ShowPrompt() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Show();
    }

private:
    // No prompt while it is off the screen: the editor redraws an empty line
    // as nothing.
    static char* Prompt(EditLine* editor)
    {
        CEditLine* self = Self(editor);
        return self && self->m_bShown ? &self->m_strPrompt[0] : const_cast<char*>("");
    }

    // The prompt and the line on the screen (m_mutex held).
    void Show()
    {
        if (m_bShown || m_bStop)
            return;
        m_bShown = true;
        el_set(m_pEditor, EL_REFRESH);
        fflush(stdout);
    }

    static CEditLine* Self(EditLine* editor)
    {
        void* data = nullptr;
        el_get(editor, EL_CLIENTDATA, &data);
        return static_cast<CEditLine*>(data);
    }

    // The editor's source of keys: the byte the thread is handing over, then
    // (for the rest of a key sequence) the next bytes read.
    static int NextKey(EditLine* editor, wchar_t* key)
    {
        CEditLine* self = Self(editor);
        if (!self || !self->Fill())
            return 0; // the end of the input, or the editor stops
        // One byte, one character: a byte above 127 comes back out of the
        // line as the byte it was.
        *key = static_cast<wchar_t>(static_cast<unsigned char>(self->m_buffer[self->m_nPos++]));
        return 1;
    }

    // At least one byte waits in the buffer; false at the end of the input
    // or when the editor stops.
    bool Fill()
    {
        while (m_nPos == m_nLength) {
            if (m_bStop)
                return false;
            pollfd fds[2] = {{0, POLLIN, 0}, {m_hWake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue; // a signal: look at the stop flag again
                return false;
            }
            if (fds[1].revents)
                return false;
            const ssize_t n = read(0, m_buffer, sizeof(m_buffer));
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return false; // the terminal is closed
            m_nPos = 0;
            m_nLength = static_cast<size_t>(n);
        }
        return true;
    }

    size_t LineLength() const
    {
        const LineInfoW* info = el_wline(m_pEditor);
        return static_cast<size_t>(info->lastchar - info->buffer);
    }

    void Deliver(const std::string* line, bool tooLong)
    {
        try {
            m_fnHandler(line, tooLong);
        } catch (...) {
            // The handler records what it can; nothing leaves this thread.
        }
    }

    // Hands the next key to the editor. True with a whole line in text.
    bool Step(std::string& text, bool& tooLong, bool& ended)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Show(); // typed ahead while a command ran: the prompt comes back
        const unsigned char c = static_cast<unsigned char>(m_buffer[m_nPos]);
        const size_t length = LineLength();
        if (c == kCtrlD && length == 0) {
            ++m_nPos;
            ended = true;
            return false;
        }
        const bool completes = c == kTab && m_setup.fnComplete; // adds only what fits
        if (AddsCharacter(c) && !completes && length >= m_nMaxLength) {
            ++m_nPos; // dropped: the line is refused whole when entered
            m_bDropped = true;
            return false;
        }
        int count = 0;
        const wchar_t* line = el_wgets(m_pEditor, &count);
        if (!line || count <= 0 || line[count - 1] != L'\n') {
            if (!line && count < 0 && m_bStop)
                ended = true;
            else if (LineLength() > m_nMaxLength)
                TrimLine(); // a yank or a history line made it longer
            return false;
        }
        text.clear();
        for (int i = 0; i + 1 < count; ++i)
            text.push_back(static_cast<char>(line[i]));
        tooLong = m_bDropped || text.size() > m_nMaxLength;
        if (!tooLong && !text.empty())
            Remember(text, std::wstring(line, static_cast<size_t>(count - 1)));
        m_bDropped = false;
        // A fresh line, the terminal in the editor's mode; the prompt stays
        // off until the command's output is printed (ShowPrompt).
        m_bShown = false;
        el_set(m_pEditor, EL_UNBUFFERED, 0);
        el_set(m_pEditor, EL_UNBUFFERED, 1);
        fflush(stdout);
        return true;
    }

    // Into the session's history, and into the file unless it is to stay out.
    void Remember(const std::string& text, const std::wstring& line)
    {
        HistEventW event;
        history_w(m_pHistory, &event, H_ENTER, line.c_str());
        if (m_setup.strHistoryFile.empty() || (m_setup.fnKeepInFile && !m_setup.fnKeepInFile(text)))
            return;
        history_w(m_pSaved, &event, H_ENTER, line.c_str());
        // Saved at once: a run that is killed keeps what was typed.
        history_w(m_pSaved, &event, H_SAVE, m_setup.strHistoryFile.c_str());
    }

    // Tab: one candidate is completed with a space after it; several are
    // completed as far as they agree, and listed when that adds nothing.
    static unsigned char Complete(EditLine* editor, int)
    {
        CEditLine* self = Self(editor);
        if (!self)
            return CC_ERROR;
        const LineInfoW* info = el_wline(editor);
        std::string before;
        for (const wchar_t* p = info->buffer; p < info->cursor; ++p)
            before.push_back(static_cast<char>(*p));
        std::vector<std::string> candidates;
        try {
            candidates = self->m_setup.fnComplete(before);
        } catch (...) {
            return CC_ERROR;
        }
        if (candidates.empty())
            return CC_ERROR; // the terminal's bell
        const std::string insert = CompletionText(before, candidates);
        if (!insert.empty()) {
            if (static_cast<size_t>(info->lastchar - info->buffer) + insert.size() > self->m_nMaxLength)
                return CC_ERROR; // the line would be longer than the limit
            el_winsertstr(editor, std::wstring(insert.begin(), insert.end()).c_str());
            return CC_REFRESH;
        }
        std::string list = "\r\n";
        for (const std::string& candidate : candidates)
            list += candidate + "  ";
        list += "\r\n";
        fputs(list.c_str(), stdout);
        return CC_REDISPLAY;
    }

    void TrimLine()
    {
        const LineInfoW* info = el_wline(m_pEditor);
        const std::wstring kept(info->buffer, m_nMaxLength);
        el_wreplacestr(m_pEditor, kept.c_str());
        el_set(m_pEditor, EL_REFRESH);
        m_bDropped = true;
    }

    void Run()
    {
        std::string text;
        while (!m_bStop && Fill()) {
            bool tooLong = false;
            bool ended = false;
            if (Step(text, tooLong, ended))
                Deliver(&text, tooLong);
            if (ended)
                break;
        }
        if (m_bStop)
            return;
        {
            // The input has ended: the prompt goes, nothing more is typed.
            std::lock_guard<std::mutex> lock(m_mutex);
            fputs("\r\x1b[K", stdout);
            fflush(stdout);
            m_bShown = false;
        }
        Deliver(nullptr, false);
    }

    LineEditorSetup m_setup;
    std::string m_strPrompt;
    size_t m_nMaxLength;
    LineHandler m_fnHandler;
    std::mutex m_mutex;
    std::thread m_thread;
    int m_hWake[2] = {-1, -1};
    std::atomic<bool> m_bStop{false};
    EditLine* m_pEditor = nullptr;
    HistoryW* m_pHistory = nullptr;
    HistoryW* m_pSaved = nullptr; // what goes into the history file
    char m_buffer[4096];
    size_t m_nPos = 0;
    size_t m_nLength = 0;
    bool m_bShown = false;   // the prompt is on the screen
    bool m_bDropped = false; // keys past the limit were dropped from this line
};

} // namespace

std::unique_ptr<CLineEditor> CLineEditor::Start(LineEditorSetup setup, LineHandler handler)
{
    auto editor = std::make_unique<CEditLine>(std::move(setup), std::move(handler));
    if (!editor->Begin())
        return nullptr;
    return editor;
}

} // namespace platform
