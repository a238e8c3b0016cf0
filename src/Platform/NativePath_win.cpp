/*
 * Turns narrow, UTF-8 and wide paths into the UTF-16 names Windows takes, turns those back into
 * UTF-8, and words the system's last error. Narrow and UTF-8 input share one two-pass conversion
 * that gives empty for text it cannot convert.
 */
#include <vector>

#include "SystemCalls.h"
#include "TextConv.h"
#include "Win32Api.h"

namespace platform {
namespace detail {
namespace {

std::wstring FromCodePage(unsigned codePage, const std::string& text)
{
    if (text.empty())
        return std::wstring();
    // Source length -1 counts the terminator: "ab" needs 3 units, 1 means no text and 0 means
    // failure.
    const int needed = MultiByteToWide(codePage, text.c_str(), -1, nullptr, 0);
    if (needed <= 1)
        return std::wstring();
    std::vector<wchar_t> buffer(static_cast<size_t>(needed));
    if (MultiByteToWide(codePage, text.c_str(), -1, buffer.data(), needed) == 0)
        return std::wstring();
    return std::wstring(buffer.data());
}

} // namespace

NativePath NativeFromNarrow(const std::string& path)
{
    return FromCodePage(kCodePageAnsi, path);
}

NativePath NativeFromUtf8(const std::string& path)
{
    return FromCodePage(kCodePageUtf8, path);
}

NativePath NativeFromWide(const std::wstring& path)
{
    return path;
}

std::string Utf8FromNative(const NativePath& path)
{
    return WideToUtf8(path);
}

bool IsNativeSeparator(NativePath::value_type c)
{
    // The colon ends a drive prefix, as in "C:file.ini", which has no slash.
    return c == L'\\' || c == L'/' || c == L':';
}

std::string LastSystemError()
{
    // Read before anything else, since later system calls may overwrite it.
    const DWORD code = ::GetLastError();
    wchar_t* text = nullptr;
    // The system allocates the message and stores its address in text, hence the cast; LocalFree
    // releases it.
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
    if (text)
        ::LocalFree(text);
    // System messages usually end in a period and a line break, which would split the text from
    // the code appended below.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    const std::string narrow = WideToUtf8(message);
    return narrow.empty() ? "system error " + std::to_string(code) : narrow + " (" + std::to_string(code) + ")";
}

} // namespace detail
} // namespace platform
