#include <gtest/gtest.h>

#include <string>

#include "Platform/TextConv.h"

using platform::kCodePageAnsi;

TEST(TextConv, WideToNarrowSizesAndBuffers)
{
    // With -1 the terminator counts.
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"", -1, nullptr, 0), 1);
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"abc", -1, nullptr, 0), 4);
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"abc", 3, nullptr, 0), 3);
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"\u00e9", -1, nullptr, 0), 3);
    char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"ab", -1, buffer, 8), 3);
    EXPECT_STREQ(buffer, "ab");
    // Too small a buffer fails and writes nothing beyond it.
    char small[2] = {'x', 'x'};
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"abc", -1, small, 2), 0);
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, nullptr, -1, nullptr, 0), 0);
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"a", -2, nullptr, 0), 0);
    EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, L"a", -1, buffer, -1), 0);
}

TEST(TextConv, NarrowToWideSizesAndBuffers)
{
    EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, "", -1, nullptr, 0), 1);
    EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, "\xc3\xa9t\xc3\xa9", -1, nullptr, 0), 4);
    wchar_t buffer[4] = {};
    EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, "ab", -1, buffer, 4), 3);
    EXPECT_EQ(std::wstring(buffer), L"ab");
    wchar_t small[1] = {L'x'};
    EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, "ab", -1, small, 1), 0);
    EXPECT_EQ(small[0], L'x');
    EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, nullptr, -1, nullptr, 0), 0);
}

TEST(TextConv, RoundTrip)
{
    const std::wstring text = L"Modem \u00e9\u20ac\U0001F4F6 \u4e2d";
    const std::string narrow = platform::WideToUtf8(text);
    EXPECT_EQ(narrow, "Modem \xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb6 \xe4\xb8\xad");
    EXPECT_EQ(platform::Utf8ToWide(narrow), text);
    EXPECT_EQ(platform::WideToUtf8(L""), "");
    EXPECT_EQ(platform::Utf8ToWide(""), L"");
    EXPECT_EQ(platform::GetThreadAnsiCodePage(), platform::kCodePageUtf8);
}

TEST(TextConv, InvalidNarrowTextGivesEmpty)
{
    const char* cases[] = {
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
    for (const char* text : cases) {
        EXPECT_EQ(platform::Utf8ToWide(text), L"") << text;
        EXPECT_EQ(platform::MultiByteToWide(kCodePageAnsi, text, -1, nullptr, 0), 0) << text;
    }
}

TEST(TextConv, InvalidWideTextGivesEmpty)
{
    const std::wstring cases[] = {
        std::wstring(1, static_cast<wchar_t>(0xD800)),
        std::wstring(L"a") + static_cast<wchar_t>(0xDFFF),
        std::wstring(1, static_cast<wchar_t>(0x110000)),
        std::wstring(1, static_cast<wchar_t>(-1)),
    };
    for (const std::wstring& text : cases) {
        EXPECT_EQ(platform::WideToUtf8(text), "");
        EXPECT_EQ(platform::WideToMultiByte(kCodePageAnsi, text.c_str(), -1, nullptr, 0), 0);
    }
}
