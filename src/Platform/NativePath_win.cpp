/*
 * Converts path names between narrow, UTF-8 and UTF-16 text for the Windows build, where native
 * paths are UTF-16.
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
    const int needed = MultiByteToWide(codePage, text.c_str(), -1, nullptr, 0);
    // The length -1 makes the count include the terminator, so 0 is a failure and 1 an empty text;
    // "C:\a" needs 5.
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
    // The colon counts because in "C:name" the folder part ends right after it.
    return c == L'\\' || c == L'/' || c == L':';
}

} // namespace detail
} // namespace platform
