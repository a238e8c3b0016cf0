// The Windows console interprets escape sequences once its virtual terminal
// processing is on (ENABLE_VIRTUAL_TERMINAL_PROCESSING); consoles from before
// Windows 10 refuse that mode. A console can also take the mode and still
// print the sequences as characters (Wine's does): a colour reset written as
// a probe must leave the cursor where it was, or the mode goes back and the
// output is plain text.
#include <cstdio>

#include "HostTerminalOutput.h"
#include "Win32Api.h"

namespace platform {
namespace {

constexpr DWORD kVirtualTerminalProcessing = 0x0004; // ENABLE_VIRTUAL_TERMINAL_PROCESSING

bool SamePlace(const COORD& a, const COORD& b)
{
    return a.X == b.X && a.Y == b.Y;
}

// True when the console took the reset as a sequence; its characters are
// otherwise blanked again and the cursor goes back.
bool ResetLeavesCursor(HANDLE console)
{
    static const wchar_t kReset[] = L"\x1b[0m";
    constexpr DWORD kLength = 4;
    CONSOLE_SCREEN_BUFFER_INFO before;
    CONSOLE_SCREEN_BUFFER_INFO after;
    DWORD written = 0;
    if (!::GetConsoleScreenBufferInfo(console, &before) ||
        !::WriteConsoleW(console, kReset, kLength, &written, nullptr) || !::GetConsoleScreenBufferInfo(console, &after))
        return false;
    if (SamePlace(before.dwCursorPosition, after.dwCursorPosition))
        return true;
    ::FillConsoleOutputCharacterW(console, L' ', kLength, before.dwCursorPosition, &written);
    ::SetConsoleCursorPosition(console, before.dwCursorPosition);
    return false;
}

} // namespace

CTerminalOutput::CTerminalOutput()
{
    const HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (console == nullptr || console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode))
        return; // a pipe, a file, the null device: plain text
    if (!(mode & kVirtualTerminalProcessing)) {
        if (!::SetConsoleMode(console, mode | kVirtualTerminalProcessing))
            return; // a console without the mode
        m_hConsole = console;
        m_nOldMode = mode;
    }
    fflush(stdout); // the probe goes after what the C runtime holds
    m_bShowsEscapes = ResetLeavesCursor(console);
    if (!m_bShowsEscapes && m_hConsole) {
        ::SetConsoleMode(console, mode);
        m_hConsole = nullptr;
    }
}

CTerminalOutput::~CTerminalOutput()
{
    if (m_hConsole) {
        fflush(stdout);
        ::SetConsoleMode(static_cast<HANDLE>(m_hConsole), m_nOldMode);
    }
}

} // namespace platform
