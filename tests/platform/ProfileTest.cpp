// The INI reader follows the Windows profile-string rules.
#include <gtest/gtest.h>

#include <string>

#include "FakeDetectDev.h" // FakeInstallDir
#include "Platform/Profile.h"
#include "Platform/TextConv.h"

using testsupport::FakeInstallDir;

namespace {

// One row of the rules table: the whole file content, what is looked up in it, and the result. A
// row has no default of its own, so a missing key and an empty value both show as an empty result;
// CapacityCutsTheValue tells the two apart.
struct Case {
    const char* name;
    std::string content;
    std::wstring section;
    std::wstring key;
    std::wstring expected;
};

// Writes the content to the same file name on every call, then looks the key up by full path. The
// directory path is joined without a separator, so it has to end in one. A capacity of 260 leaves
// 259 characters for the value, since the terminator takes one.
std::wstring Read(FakeInstallDir& dir, const std::string& content, const std::wstring& section, const std::wstring& key,
                  size_t capacity = 260, const std::wstring& def = L"")
{
    dir.WriteFile("test.ini", content);
    return platform::ReadProfileString(section, key, def, platform::Utf8ToWide(dir.Path() + "test.ini"), capacity);
}

} // namespace

TEST(Profile, TableOfRules)
{
    // Both lengths exceed the 259 characters that fit. The 5000 letters also stand alone as a line
    // without an equals sign, which the reader must pass over whole to reach the key after it.
    const std::string long300(300, 'v');
    const std::string long5000(5000, 'w');
    // Some rows pin rules that are easy to break. Quotes are removed only as a matching pair
    // around the whole value. The first matching section ends the search, even when the key stands
    // in a later one of the same name, and a bare key line hides a later key=value. The junk row
    // gives its length, 13, because the literal starts with a NUL that would otherwise end it. The
    // last row splits its literal so that the b is not read as part of the hex escape.
    const Case cases[] = {
        {"plain", "[customize]\nkey=value\n", L"customize", L"key", L"value"},
        {"section case", "[CusTomIZE]\nkey=value\n", L"customize", L"key", L"value"},
        {"key case", "[customize]\nKEY=value\n", L"customize", L"kEy", L"value"},
        {"value case kept", "[customize]\nkey=VaLuE\n", L"customize", L"key", L"VaLuE"},
        {"blanks around", "  [ customize ]  \n  key  =   some value \t\n", L"customize", L"key", L"some value"},
        {"crlf", "[customize]\r\nkey=value\r\n", L"customize", L"key", L"value"},
        {"double quotes", "[customize]\nkey=\"  quoted \"\n", L"customize", L"key", L"  quoted "},
        {"single quotes", "[customize]\nkey='q'\n", L"customize", L"key", L"q"},
        {"unmatched quotes", "[customize]\nkey=\"q'\n", L"customize", L"key", L"\"q'"},
        {"one quote", "[customize]\nkey=\"\n", L"customize", L"key", L"\""},
        {"empty quotes", "[customize]\nkey=\"\"\n", L"customize", L"key", L""},
        {"inner quotes kept", "[customize]\nkey=a\"b\"c\n", L"customize", L"key", L"a\"b\"c"},
        {"first key wins", "[customize]\nkey=first\nkey=second\n", L"customize", L"key", L"first"},
        {"first section wins", "[customize]\nother=1\n[x]\n[customize]\nkey=late\n", L"customize", L"key", L""},
        {"other section", "[other]\nkey=value\n[customize]\nkey=mine\n", L"customize", L"key", L"mine"},
        {"key before any section", "key=value\n[customize]\n", L"customize", L"key", L""},
        {"missing key", "[customize]\nother=value\n", L"customize", L"key", L""},
        {"missing section", "[other]\nkey=value\n", L"customize", L"key", L""},
        {"empty value", "[customize]\nkey=\n", L"customize", L"key", L""},
        {"no equals sign", "[customize]\nkey\nkey=value\n", L"customize", L"key", L""},
        {"equals in value", "[customize]\nkey=a=b\n", L"customize", L"key", L"a=b"},
        {"comment line", "[customize]\n;key=hidden\nkey=shown\n", L"customize", L"key", L"shown"},
        {"header without bracket", "[customize]\n[broken\nkey=value\n", L"customize", L"key", L"value"},
        {"header to last bracket", "[a]b]\nkey=value\n", L"a]b", L"key", L"value"},
        {"no newline at end", "[customize]\nkey=value", L"customize", L"key", L"value"},
        {"byte order mark", "\xEF\xBB\xBF[customize]\nkey=value\n", L"customize", L"key", L"value"},
        {"utf8 value", "[customize]\nkey=caf\xc3\xa9\n", L"customize", L"key", L"caf\u00e9"},
        {"300 characters cut to 259", "[customize]\nkey=" + long300 + "\n", L"customize", L"key",
         std::wstring(259, L'v')},
        {"very long line", "[customize]\n" + long5000 + "\nkey=" + long5000 + "\n", L"customize", L"key",
         std::wstring(259, L'w')},
        {"empty file", "", L"customize", L"key", L""},
        {"binary junk", std::string("\x00\xff\xfe[\x80\x81]\n\x01\x02=\x03\n", 13) + "[customize]\nkey=ok\n",
         L"customize", L"key", L"ok"},
        {"junk value taken byte by byte",
         "[customize]\nkey=a\xff"
         "b\n",
         L"customize", L"key", L"a\u00ffb"},
    };
    FakeInstallDir dir(false);
    for (const Case& c : cases)
        EXPECT_EQ(Read(dir, c.content, c.section, c.key), c.expected) << c.name;
}

// The default is cut just like a value from the file: a capacity of 4 leaves three characters, so
// "fallback" becomes "fal".
TEST(Profile, MissingFileGivesTheDefaultCut)
{
    FakeInstallDir dir(false);
    const std::wstring missing = platform::Utf8ToWide(dir.Path() + "none.ini");
    EXPECT_EQ(platform::ReadProfileString(L"customize", L"key", L"", missing, 260), L"");
    EXPECT_EQ(platform::ReadProfileString(L"customize", L"key", L"fallback", missing, 260), L"fallback");
    EXPECT_EQ(platform::ReadProfileString(L"customize", L"key", L"fallback", missing, 4), L"fal");
    EXPECT_EQ(platform::ReadProfileString(L"customize", L"key", L"fallback", L"", 260), L"fallback");
    // A directory in place of the file reads as a missing file.
    dir.WriteFile("sub/x", "");
    // The file inside it is written only so that "sub" exists as a directory.
    EXPECT_EQ(platform::ReadProfileString(L"customize", L"key", L"", platform::Utf8ToWide(dir.Path() + "sub"), 260),
              L"");
}

TEST(Profile, CapacityCutsTheValue)
{
    FakeInstallDir dir(false);
    // Capacity 4 holds three letters and the terminator, 1 holds the terminator alone, and 0 must
    // give an empty result too, not wrap around to a huge length.
    EXPECT_EQ(Read(dir, "[s]\nk=abcdef\n", L"s", L"k", 4), L"abc");
    EXPECT_EQ(Read(dir, "[s]\nk=abcdef\n", L"s", L"k", 1), L"");
    EXPECT_EQ(Read(dir, "[s]\nk=abcdef\n", L"s", L"k", 0), L"");
    // A key that is present but empty gives its empty value; the default is only for a key that is
    // not found.
    EXPECT_EQ(Read(dir, "[s]\nk=\n", L"s", L"k", 260, L"def"), L"");
    EXPECT_EQ(Read(dir, "[s]\nother=1\n", L"s", L"k", 260, L"def"), L"def");
}
