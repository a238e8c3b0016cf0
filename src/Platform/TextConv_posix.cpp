/*
 * Converts between UTF-8 and wide text with one code point per wchar_t, strictly: one invalid
 * sequence or code point fails the whole text. The Win32-style functions ignore the code page and
 * finish in CopyOut, so a first call without a buffer gives the size for a second; the string
 * functions return the text directly, empty on failure.
 */
#include "TextConv.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace platform {
namespace {

bool EncodeUtf8(uint32_t cp, std::string& out)
{
    // Surrogates and values past 0x10FFFF have no valid UTF-8 form; a negative wchar_t arrives
    // here as a huge value and is refused too.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // The lead byte carries the top bits and each following byte six more: 0x20AC becomes E2
        // 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return true;
}

// Appends as it goes, so out may hold a decoded prefix on failure; callers must discard it.
bool DecodeUtf8(const unsigned char* s, size_t n, std::wstring& out)
{
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        } else {
            return false;
        }
        // Checked before the loop reads on, so a sequence cut off at the end fails instead of
        // running past n.
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // For example, C0 80 decodes to 0, below the two-byte minimum of 0x80, and is refused.
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false; // overlong forms and surrogates are invalid
        out += static_cast<wchar_t>(cp);
        i += len;
    }
    return true;
}

// The end of both conversions, as the Win32 calls end: the length needed
// when there is no buffer, 0 when the text does not fit (or is too long for
// an int), else it copies them and gives their count.
template <class Text>
int CopyOut(const Text& out, typename Text::value_type* dst, int dstCapacity)
{
    if (out.size() > 0x7FFFFFFF)
        return 0;
    if (!dst || dstCapacity == 0)
        return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(dstCapacity))
        return 0;
    std::memcpy(dst, out.data(), out.size() * sizeof(typename Text::value_type));
    return static_cast<int>(out.size());
}

} // namespace

int WideToMultiByte(unsigned, const wchar_t* src, int srcLen, char* dst, int dstCapacity)
{
    if (!src || srcLen < -1 || dstCapacity < 0)
        return 0;
    // With -1 the terminator is converted and counted as well; with an explicit length none is
    // added, so dst ends in one only if the source range did.
    const size_t n = srcLen == -1 ? std::wcslen(src) + 1 : static_cast<size_t>(srcLen);
    std::string out;
    for (size_t i = 0; i < n; ++i)
        if (!EncodeUtf8(static_cast<uint32_t>(src[i]), out))
            return 0;
    return CopyOut(out, dst, dstCapacity);
}

int MultiByteToWide(unsigned, const char* src, int srcLen, wchar_t* dst, int dstCapacity)
{
    if (!src || srcLen < -1 || dstCapacity < 0)
        return 0;
    const size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
    std::wstring out;
    if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(src), n, out))
        return 0;
    return CopyOut(out, dst, dstCapacity);
}

std::string WideToUtf8(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        if (!EncodeUtf8(static_cast<uint32_t>(c), out))
            return std::string();
    return out;
}

std::wstring Utf8ToWide(const std::string& text)
{
    // An empty result also stands for failure; a caller tells the two apart by checking whether
    // text was empty.
    std::wstring out;
    if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out))
        return std::wstring();
    return out;
}

unsigned GetThreadAnsiCodePage()
{
    return kCodePageUtf8;
}

} // namespace platform
