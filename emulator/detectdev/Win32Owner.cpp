#include "Win32Owner.h"

#include <cwchar>

#include "Win32Handles.h"

namespace emudev {
namespace {

std::wstring OwnerTag(DWORD pid, const FILETIME& started)
{
    const unsigned long long time =
        (static_cast<unsigned long long>(started.dwHighDateTime) << 32) | started.dwLowDateTime;
    wchar_t text[32];
    swprintf(text, 32, L"%08llX_%016llX", static_cast<unsigned long long>(pid), time);
    return text;
}

bool ProcessStart(HANDLE process, FILETIME& started)
{
    FILETIME exited, kernel, user;
    return ::GetProcessTimes(process, &started, &exited, &kernel, &user) != 0;
}

} // namespace

std::wstring OwnTag()
{
    FILETIME started{};
    ProcessStart(::GetCurrentProcess(), started);
    return OwnerTag(::GetCurrentProcessId(), started);
}

bool OwnerAlive(const std::wstring& tag)
{
    unsigned long pid = 0;
    if (swscanf(tag.c_str(), L"%8lx_", &pid) != 1)
        return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED; // someone else's: leave it alone
    FILETIME started{};
    DWORD code = 0;
    const bool alive = ProcessStart(process, started) && ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
                       OwnerTag(static_cast<DWORD>(pid), started) == tag;
    ::CloseHandle(process);
    return alive;
}

} // namespace emudev
