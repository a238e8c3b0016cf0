/*
 * Converts text through the Win32 calls, strictly, in the code page the caller names. The string
 * versions always use UTF-8 and call the pointer versions twice: once without a buffer to learn
 * the length, once to fill a string of that size. A result of 0 or an empty string stands for
 * failure and for empty input alike.
 */
#include "TextConv.h"
#include "Win32Api.h"

namespace platform {
namespace {

// Conversions are strict: invalid input and characters the code page cannot
// hold fail instead of turning into replacement characters.
bool IsUtf(unsigned codePage)
{
    return codePage == CP_UTF8;
}

} // namespace

int WideToMultiByte(unsigned codePage, const wchar_t* src, int srcLen, char* dst, int dstCapacity)
{
    if (!src || srcLen < -1 || srcLen == 0 || dstCapacity < 0)
        return 0;
    // A null buffer always means a size query, whatever capacity came with it.
    if (!dst)
        dstCapacity = 0;
    // For UTF-8 Windows demands a null used-default pointer, and invalid surrogates are reported
    // through the flag instead.
    if (IsUtf(codePage))
        return ::WideCharToMultiByte(codePage, WC_ERR_INVALID_CHARS, src, srcLen, dst, dstCapacity, nullptr, nullptr);
    BOOL usedDefault = FALSE;
    const int n =
        ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, src, srcLen, dst, dstCapacity, nullptr, &usedDefault);
    // A substituted character turns the whole call into a failure, although dst may already have
    // been written.
    return usedDefault ? 0 : n;
}

int MultiByteToWide(unsigned codePage, const char* src, int srcLen, wchar_t* dst, int dstCapacity)
{
    if (!src || srcLen < -1 || srcLen == 0 || dstCapacity < 0)
        return 0;
    if (!dst)
        dstCapacity = 0;
    return ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, src, srcLen, dst, dstCapacity);
}

std::string WideToUtf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    if (text.size() > 0x7FFFFFFF)
        return std::string();
    // The explicit length keeps embedded nulls and leaves the terminator out of n.
    const int srcLen = static_cast<int>(text.size());
    const int n = WideToMultiByte(CP_UTF8, text.data(), srcLen, nullptr, 0);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    if (WideToMultiByte(CP_UTF8, text.data(), srcLen, &out[0], n) != n)
        return std::string();
    return out;
}

std::wstring Utf8ToWide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    if (text.size() > 0x7FFFFFFF)
        return std::wstring();
    const int srcLen = static_cast<int>(text.size());
    const int n = MultiByteToWide(CP_UTF8, text.data(), srcLen, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (MultiByteToWide(CP_UTF8, text.data(), srcLen, &out[0], n) != n)
        return std::wstring();
    return out;
}

unsigned GetThreadAnsiCodePage()
{
    // A pseudo code page: the system resolves it to the calling thread's ANSI page at each
    // conversion.
    return CP_THREAD_ACP;
}

} // namespace platform
