// The platform services on real Win32: the executable's path, module
// loading by drive and UNC paths, the INI reader under a wide path, strict
// text conversion, the OS version record and debugger output.
#include <algorithm>
#include <fstream>
#include <string>

#include "Platform/DebugOutput.h"
#include "Platform/ExePath.h"
#include "Platform/Module.h"
#include "Platform/OsVersion.h"
#include "Platform/Profile.h"
#include "Platform/TextConv.h"
#include "PlatformTestHooks.h"
#include "Settings.h"
#include "SettingsTestHooks.h"
#include "Win32Fixtures.h"

using namespace wintest;

namespace {

// Widens byte by byte, so 0xE9 becomes U+00E9. UTF-8 sequences are not decoded, which suits ASCII
// paths only.
std::wstring Widen(const char* text)
{
    std::wstring result;
    for (; *text; ++text)
        result += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return result;
}

// The double's module as a drive path ("Z:\...", Wine's drive of the Unix root).
std::wstring DoubleDrivePath()
{
    std::wstring path = L"Z:" + Widen(DMP_MBN_DOUBLE_DLL);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// A directory of the test's own, removed with its files at the end.
class ScopedDirectory {
public:
    // Creating a directory that already exists fails the expectation, so callers need a unique
    // name. GetTempPathW returns a path that ends in a backslash, hence the plain concatenation.
    explicit ScopedDirectory(const std::wstring& name)
    {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        m_strPath = std::wstring(temp) + name;
        EXPECT_TRUE(::CreateDirectoryW(m_strPath.c_str(), nullptr)) << ::GetLastError();
    }
    ~ScopedDirectory()
    {
        // RemoveDirectoryW removes only an empty directory, so the files go first. Only files made
        // through Write are known here; one created in another way would make the removal fail.
        for (const std::wstring& file : m_lstFiles)
            ::DeleteFileW(file.c_str());
        EXPECT_TRUE(::RemoveDirectoryW(m_strPath.c_str())) << ::GetLastError();
    }
    ScopedDirectory(const ScopedDirectory&) = delete;
    ScopedDirectory& operator=(const ScopedDirectory&) = delete;

    const std::wstring& Path() const { return m_strPath; }
    void Write(const std::wstring& name, const std::string& content)
    {
        const std::wstring file = m_strPath + L"\\" + name;
        // Recorded before the file is created, so the destructor tries to delete it even if an
        // assertion below leaves the method early.
        m_lstFiles.push_back(file);
        HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        ::CloseHandle(handle);
        EXPECT_EQ(written, content.size());
    }

private:
    std::wstring m_strPath;
    std::vector<std::wstring> m_lstFiles;
};

// Points the executable at another directory for one test.
class ScopedExecutable {
public:
    explicit ScopedExecutable(const std::wstring& fileName)
    {
        // The name is set before the cache is reset, so the next GetExeDirectory works from the
        // new name. The destructor keeps the same order, so no later test sees this directory.
        platform::SetExecutableFileNameForTest(fileName);
        ResetExeDirectoryCacheForTest();
    }
    ~ScopedExecutable()
    {
        platform::SetExecutableFileNameForTest(std::wstring());
        ResetExeDirectoryCacheForTest();
    }
};

TEST(PlatformWinTest, ExecutableFileNameIsTheDrivePathOfTheTest)
{
    const std::wstring name = platform::GetExecutableFileName();
    ASSERT_GE(name.size(), 3u);
    EXPECT_EQ(name.substr(0, 3), L"Z:\\"); // Wine's drive of the Unix root
    const std::wstring tail = L"\\test_win32.exe";
    ASSERT_GT(name.size(), tail.size());
    EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
    // The argument is a capacity in characters that includes the terminator. A capacity of size()
    // is one too small and gives an empty string, not a shortened path; size() + 1 just fits.
    EXPECT_EQ(platform::GetExecutableFileName(name.size()), L"") << "a name that does not fit is no name";
    EXPECT_EQ(platform::GetExecutableFileName(name.size() + 1), name);

    ResetExeDirectoryCacheForTest();
    const std::wstring directory = GetExeDirectory();
    // The tail is 15 characters with its backslash. For "Z:\b\test_win32.exe", 19 characters long,
    // 19 - 15 + 1 = 5 leaves "Z:\b\".
    EXPECT_EQ(directory, name.substr(0, name.size() - tail.size() + 1)); // up to and including the backslash
}

TEST(PlatformWinTest, ModulesLoadByDriveAndUncPathsOnly)
{
    const std::wstring drive = DoubleDrivePath();
    struct Case {
        const char* what;
        std::wstring path;
        bool loads;
    };
    // Only paths that fix the location completely load. A bare name would depend on the loader's
    // search order, and "Z:name" or ".\name" on the current directory. The file exists on the
    // drive, so the rejected spellings of its path fail because of their form, not because the
    // module is missing.
    const Case cases[] = {
        {"drive path", drive, true},
        {"drive path with forward slashes",
         [&] {
             std::wstring p = drive;
             std::replace(p.begin(), p.end(), L'\\', L'/');
             return p;
         }(),
         true},
        {"extended UNC-style path", L"\\\\?\\" + drive, true},
        {"bare file name", L"MbnServiceDouble.dll", false},
        {"relative path", L".\\MbnServiceDouble.dll", false},
        {"drive-relative path", L"Z:" + drive.substr(drive.rfind(L'\\') + 1), false},
        {"rooted path without drive (Wine would take it)", drive.substr(2), false},
        {"Unix-style path", Widen(DMP_MBN_DOUBLE_DLL), false},
        {"empty", L"", false},
        {"unreachable UNC share", L"\\\\nohost.invalid\\share\\MbnServiceDouble.dll", false},
    };
    for (const Case& c : cases) {
        // A fresh handle for each case, so a module loaded by one case cannot make the next appear
        // loaded.
        platform::ModuleHandle module;
        EXPECT_EQ(module.Load(c.path), c.loads) << c.what;
        EXPECT_EQ(static_cast<bool>(module), c.loads) << c.what;
        if (c.loads)
            EXPECT_NE(module.GetSymbol("MbnDouble_Reset"), nullptr) << c.what;
        // Runs for the failed loads too: asking an empty handle for a symbol must give null, not
        // crash.
        EXPECT_EQ(module.GetSymbol("NoSuchExport"), nullptr) << c.what;
    }
}

TEST(PlatformWinTest, IniReaderUnderANonAsciiDirectory)
{
    // No single ANSI code page is meant to hold this mix; 1252 has neither U+4E2D nor U+0416. Only
    // wide file functions can reach the file.
    ScopedDirectory directory(L"dmp-c-\u00E9\u4E2D\u0416-" + UniqueSuffix());
    directory.Write(L"RunInfo.ini", "; settings\r\n[customize]\r\nPortName = \"Acme \xC3\xA9 Port\"\r\nEmpty=\r\n");
    // Declared after the directory, so it is destroyed first and the executable's name no longer
    // points there when the directory is removed.
    ScopedExecutable exe(directory.Path() + L"\\host.exe");
    EXPECT_EQ(GetExeDirectory(), directory.Path() + L"\\");
    // The key is found in a different case, the quotes are dropped and the UTF-8 bytes C3 A9 come
    // back as U+00E9.
    EXPECT_EQ(ReadCustomize(L"portname"), L"Acme \u00E9 Port");
    EXPECT_EQ(ReadCustomize(L"Empty"), L"");
    EXPECT_EQ(ReadCustomize(L"Missing"), L"");
    // The capacity of 5 counts the terminator, so four characters of the value remain. Here the
    // text is cut, unlike the executable's name, which becomes empty.
    EXPECT_EQ(platform::ReadProfileString(L"customize", L"PortName", L"d", directory.Path() + L"\\RunInfo.ini", 5),
              L"Acme");
    EXPECT_EQ(platform::ReadProfileString(L"customize", L"PortName", L"dflt", directory.Path() + L"\\none.ini", 256),
              L"dflt");
}

TEST(PlatformWinTest, AnsiCodePageIs1252AndConversionsAreStrict)
{
    // The expectations below hold only under code page 1252. If the environment sets another one,
    // this line shows the cause.
    EXPECT_EQ(::GetACP(), 1252u);
    EXPECT_EQ(ToNarrow(L"Acme \u00E9\u00FC", platform::kCodePageAnsi), "Acme \xE9\xFC");
    EXPECT_EQ(ToNarrow(L"\u20AC", platform::kCodePageAnsi), "\x80"); // the euro sign has a place in 1252
    EXPECT_EQ(ToNarrow(L"Acme \u4E2D", platform::kCodePageAnsi), "") << "no best fit, no question mark";
    EXPECT_EQ(ToNarrow(L"\u0141", platform::GetThreadAnsiCodePage()), "") << "L with stroke: not in 1252";

    wchar_t wide[8] = {};
    // A length of -1 converts up to and including the terminator, so one character counts as 2.
    // "ab" needs 3: a buffer of 2 gives 0, while a null buffer of size 0 returns the 3 required.
    EXPECT_EQ(platform::MultiByteToWide(platform::kCodePageAnsi, "\xE9", -1, wide, 8), 2);
    EXPECT_EQ(std::wstring(wide), L"\u00E9");
    EXPECT_EQ(platform::MultiByteToWide(platform::kCodePageAnsi, "ab", -1, wide, 2), 0) << "too small";
    EXPECT_EQ(platform::MultiByteToWide(platform::kCodePageAnsi, "ab", -1, nullptr, 0), 3) << "size asked";
}

TEST(PlatformWinTest, Utf8ConversionTable)
{
    // wchar_t is 16 bits here. 0x1F600 - 0x10000 = 0xF600; its upper ten bits, 0x3D, give 0xD83D
    // and its lower ten, 0x200, give 0xDE00.
    const std::wstring pair = L"\xD83D\xDE00"; // U+1F600 as a surrogate pair
    struct Case {
        const char* what;
        std::wstring wide;
        std::string utf8; // empty: the conversion fails
    };
    const Case cases[] = {
        {"ASCII", L"Acme", "Acme"},
        {"two-byte", L"\u00E9", "\xC3\xA9"},
        {"three-byte", L"\u4E2D", "\xE4\xB8\xAD"},
        {"surrogate pair", pair, "\xF0\x9F\x98\x80"},
        {"lone high surrogate", L"a\xD800", ""},
        {"lone low surrogate", L"\xDC00z", ""},
        {"swapped pair", L"\xDE00\xD83D", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::WideToUtf8(c.wide), c.utf8) << c.what;
        // An empty utf8 marks a failed conversion, which has no way back to the wide text.
        if (!c.utf8.empty())
            EXPECT_EQ(platform::Utf8ToWide(c.utf8), c.wide) << c.what << " back";
    }
    // In order: a lead byte without a continuation byte, a four-byte sequence cut after three, the
    // surrogate U+D800 encoded in three bytes, and a byte that never occurs in UTF-8.
    for (const char* invalid : {"\xC3\x28", "\xF0\x9F\x98", "\xED\xA0\x80", "\xFF"})
        EXPECT_EQ(platform::Utf8ToWide(invalid), L"") << testing::PrintToString(std::string(invalid));
}

TEST(PlatformWinTest, OsVersionRecordOfWine)
{
    platform::ResetOsVersionForTest();
    // Both forms of the query must report the same system, Windows 7 with Service Pack 1 (6.1,
    // build 7601).
    for (bool extended : {true, false}) {
        platform::OsVersionInfo info;
        ASSERT_TRUE(platform::QueryOsVersion(&info, extended));
        EXPECT_EQ(info.dwMajorVersion, 6u);
        EXPECT_EQ(info.dwMinorVersion, 1u);
        EXPECT_EQ(info.dwBuildNumber, 7601u);
        EXPECT_EQ(info.dwPlatformId, 2u); // VER_PLATFORM_WIN32_NT
    }
    EXPECT_FALSE(platform::QueryOsVersion(nullptr, true));
}

TEST(PlatformWinTest, DebuggerOutputReachesTheSinkUnchanged)
{
    std::vector<std::wstring> texts;
    platform::SetDebugOutputSink([&](const std::wstring& text) { texts.push_back(text); });
    platform::OutputDebugStringW(L" GetConnections failed.\n");
    platform::OutputDebugStringW(L"Acme \u00E9\u4E2D\n");
    // The sink refers to the local vector, so it must be removed before the function returns. The
    // assertions come after this line so that a failing one cannot leave the sink installed.
    platform::SetDebugOutputSink(nullptr);
    platform::OutputDebugStringW(L"not captured\n"); // the system channel alone
    // Exactly two texts also proves that the third did not reach the removed sink, and the
    // assertion guards the indexing below.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], L" GetConnections failed.\n");
    EXPECT_EQ(texts[1], L"Acme \u00E9\u4E2D\n");
}

} // namespace
