// Conversions between wide text and narrow text in a code page. On Linux the
// ANSI code page is UTF-8 and wchar_t holds UTF-32 code points. On Windows
// wchar_t holds UTF-16 (a character beyond U+FFFF is a surrogate pair) and
// the ANSI code page is the system's; the Windows expectations are written
// for Windows-1252 (Wine's and western systems' ANSI code page), a one-byte
// code page in which every byte value is a character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/TextConv.h"
#include "TestOs.h"

using platform::kCodePageAnsi;

namespace {

#ifdef _WIN32
#define SKIP_UNLESS_ANSI_IS_1252()                                                                                     \
    if (testsupport::SystemAnsiCodePage() != 1252)                                                                     \
    GTEST_SKIP() << "expectations written for Windows-1252; the ANSI code page is " << testsupport::SystemAnsiCodePage()
#else
#define SKIP_UNLESS_ANSI_IS_1252()
#endif

} // namespace

TEST(TextConv, WideToNarrowSizesAndBuffers)
{
    SKIP_UNLESS_ANSI_IS_1252();
    // With -1 the terminator counts.
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"", -1, nullptr, 0), 1);
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"abc", -1, nullptr, 0), 4);
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"abc", 3, nullptr, 0), 3);
#ifdef _WIN32
    // One byte each in Windows-1252; a character it cannot hold fails
    // instead of becoming '?'.
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"\u00e9", -1, nullptr, 0), 2);
    char euro[2] = {'x', 'x'};
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"\u20ac", -1, euro, 2), 2);
    EXPECT_STREQ(euro, "\x80");
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"\u4e2d", -1, nullptr, 0), 0);
#else
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"\u00e9", -1, nullptr, 0), 3);
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"\u4e2d", -1, nullptr, 0), 4);
#endif
    char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"ab", -1, buffer, 8), 3);
    EXPECT_STREQ(buffer, "ab");
    // Too small a buffer fails and writes nothing beyond it.
    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"abc", -1, small, 2), 0);
    EXPECT_EQ(small[2], 'x');
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, nullptr, -1, nullptr, 0), 0);
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"a", -2, nullptr, 0), 0);
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"a", -1, buffer, -1), 0);
}

TEST(TextConv, NarrowToWideSizesAndBuffers)
{
    SKIP_UNLESS_ANSI_IS_1252();
    EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, "", -1, nullptr, 0), 1);
#ifdef _WIN32
    // Each byte is a character of its own in Windows-1252.
    EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, "\xc3\xa9t\xc3\xa9", -1, nullptr, 0), 6);
    wchar_t latin[3] = {};
    EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, "\xe9\x80", -1, latin, 3), 3);
    EXPECT_EQ(std::wstring(latin), L"\u00e9\u20ac");
#else
    EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, "\xc3\xa9t\xc3\xa9", -1, nullptr, 0), 4);
#endif
    wchar_t buffer[4] = {};
    EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, "ab", -1, buffer, 4), 3);
    EXPECT_EQ(std::wstring(buffer), L"ab");
    // Too small a buffer fails and writes nothing beyond it (the system call
    // of Windows may fill the buffer itself before it fails).
    wchar_t small[2] = {L'x', L'x'};
    EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, "ab", -1, small, 1), 0);
    EXPECT_EQ(small[1], L'x');
#ifndef _WIN32
    EXPECT_EQ(small[0], L'x');
#endif
    EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, nullptr, -1, nullptr, 0), 0);
}

// A destination one unit short of what the text needs: the answer is 0 and
// nothing is written past the destination; exactly the size needed works.
// (A capacity of 0 asks for the size, so every text here needs two units.)
TEST(TextConv, DestinationOneUnitTooShort)
{
    SKIP_UNLESS_ANSI_IS_1252();
    struct WideCase {
        const char* what;
        std::wstring text;
        int srcLen;
    };
    const WideCase wide[] = {
        {"text and its terminator", L"abc", -1},
        {"text without terminator", L"abcd", 4},
        {"127 characters and the terminator", std::wstring(127, L'n'), -1},
        {"a character beyond ASCII", L"a\u00e9", -1},
    };
    for (const WideCase& c : wide) {
        const int needed = platform::WideToMultiByte(kCodePageAnsi, c.text.c_str(), c.srcLen, nullptr, 0);
        ASSERT_GT(needed, 0) << c.what;
        std::vector<char> buffer(static_cast<size_t>(needed) + 4, 'x');
        EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, c.text.c_str(), c.srcLen, buffer.data(), needed - 1), 0)
            << c.what;
        for (size_t i = static_cast<size_t>(needed - 1); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], 'x') << c.what << ": byte " << i;
        EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, c.text.c_str(), c.srcLen, buffer.data(), needed), needed)
            << c.what;
        EXPECT_EQ(buffer[static_cast<size_t>(needed)], 'x') << c.what;
    }

    struct NarrowCase {
        const char* what;
        std::string text;
        int srcLen;
    };
    const NarrowCase narrow[] = {
        {"text and its terminator", "abc", -1},
        {"text without terminator", "abcd", 4},
        {"259 characters and the terminator", std::string(259, 'n'), -1},
    };
    for (const NarrowCase& c : narrow) {
        const int needed = platform::MultiByteToWide(kCodePageAnsi, c.text.c_str(), c.srcLen, nullptr, 0);
        ASSERT_GT(needed, 0) << c.what;
        std::vector<wchar_t> buffer(static_cast<size_t>(needed) + 4, L'x');
        EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, c.text.c_str(), c.srcLen, buffer.data(), needed - 1), 0)
            << c.what;
        for (size_t i = static_cast<size_t>(needed - 1); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], L'x') << c.what << ": unit " << i;
        EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, c.text.c_str(), c.srcLen, buffer.data(), needed), needed)
            << c.what;
        EXPECT_EQ(buffer[static_cast<size_t>(needed)], L'x') << c.what;
    }
}

TEST(TextConv, RoundTrip)
{
    const std::wstring text = L"Modem \u00e9\u20ac\U0001F4F6 \u4e2d";
    const std::string narrow = platform::WideToUtf8(text);
    EXPECT_EQ(narrow, "Modem \xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb6 \xe4\xb8\xad");
    EXPECT_EQ(platform::Utf8ToWide(narrow), text);
    EXPECT_EQ(platform::WideToUtf8(L""), "");
    EXPECT_EQ(platform::Utf8ToWide(""), L"");
    // A character beyond U+FFFF: one code point, or a surrogate pair.
#ifdef _WIN32
    const std::wstring signal = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDCF6)};
#else
    const std::wstring signal(1, static_cast<wchar_t>(0x1F4F6));
#endif
    EXPECT_EQ(platform::Utf8ToWide("\xf0\x9f\x93\xb6"), signal);
    EXPECT_EQ(platform::WideToUtf8(signal), "\xf0\x9f\x93\xb6");
#ifdef _WIN32
    EXPECT_EQ(platform::GetThreadAnsiCodePage(), 3u); // CP_THREAD_ACP: the thread's ANSI code page
#else
    EXPECT_EQ(platform::GetThreadAnsiCodePage(), platform::kCodePageUtf8);
#endif
}

TEST(TextConv, InvalidNarrowTextGivesEmpty)
{
    SKIP_UNLESS_ANSI_IS_1252();
    const std::vector<std::string> cases = {
        "\x80",             // stray continuation byte
        "ab\xc3",           // cut sequence
        "\xe2\x82",         // cut sequence
        "\xc0\x80",         // overlong NUL
        "\xe0\x80\xaf",     // overlong '/'
        "\xed\xa0\x80",     // surrogate
        "\xf4\x90\x80\x80", // beyond U+10FFFF
        "\xf8\x88\x80\x80\x80",
        "\xff",
        "ok\xc3(",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(platform::Utf8ToWide(text), L"") << text;
#ifdef _WIN32
        // No byte sequence is invalid in Windows-1252: one wide character
        // for each byte, and the terminator.
        EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, text.c_str(), -1, nullptr, 0),
                  static_cast<int>(text.size()) + 1)
            << text;
#else
        EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, text.c_str(), -1, nullptr, 0), 0) << text;
#endif
    }
}

TEST(TextConv, InvalidWideTextGivesEmpty)
{
    std::vector<std::wstring> cases = {
        std::wstring(1, static_cast<wchar_t>(0xD800)),                            // lone high surrogate
        std::wstring(L"a") + static_cast<wchar_t>(0xDFFF),                        // lone low surrogate
        std::wstring{static_cast<wchar_t>(0xDC00), static_cast<wchar_t>(0xD800)}, // pair reversed
        std::wstring{static_cast<wchar_t>(0xD83D), L'a'},                         // high without its low
    };
#ifndef _WIN32
    // Beyond U+10FFFF: only a 32-bit wchar_t holds such values.
    cases.push_back(std::wstring(1, static_cast<wchar_t>(0x110000)));
    cases.push_back(std::wstring(1, static_cast<wchar_t>(-1)));
#endif
    for (const std::wstring& text : cases) {
        EXPECT_EQ(platform::WideToUtf8(text), "");
        EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, text.c_str(), -1, nullptr, 0), 0);
    }
}
