/*
 * Describes the calling thread's last Win32 error as UTF-8 text followed by its number, or by the
 * number alone when there is no text.
 */
#include "SystemError.h"

#include "TextConv.h"
#include "Win32Api.h"

namespace platform {

std::string LastSystemError()
{
    // Read first, since the calls below can overwrite it.
    const DWORD code = ::GetLastError();
    wchar_t* text = nullptr;
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
    if (text)
        ::LocalFree(text);
    // System messages usually end in a full stop and a line break, which would otherwise stand
    // before the "(2)".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    const std::string narrow = WideToUtf8(message);
    return narrow.empty() ? "system error " + std::to_string(code) : narrow + " (" + std::to_string(code) + ")";
}

} // namespace platform
