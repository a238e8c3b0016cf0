// The executable directory, RunInfo.ini values and wide-to-narrow text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FakeDetectDev.h"
#include "Platform/ExePath.h"
#include "Platform/TextConv.h"
#include "PlatformTestHooks.h"
#include "Settings.h"
#include "SettingsTestHooks.h"
#include "TestOs.h"

using namespace testsupport;

TEST(Settings, ExeDirectoryHasATrailingSeparator)
{
    // An empty name ends the override, so the real executable is looked up. The cache has to be
    // cleared as well, or a directory found by an earlier test would be returned.
    platform::SetExecutableFileNameForTest(L"");
    ResetExeDirectoryCacheForTest();
    const std::wstring dir = GetExeDirectory();
#ifdef _WIN32
    // The drive path of the executable's directory, as GetModuleFileNameW
    // names it.
    const std::filesystem::path exe = std::filesystem::u8path(NativePath(DMP_TEST_EXE_PATH));
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), L'\\');
    // The trailing separator is cut off before the comparison, and equivalent() compares the
    // directories themselves, so a different spelling of the same path does not matter.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(dir.substr(0, dir.size() - 1)), exe.parent_path()));
    EXPECT_EQ(dir.find(L'/'), std::wstring::npos);
#else
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(dir, platform::Utf8ToWide(exe.parent_path().string() + "/"));
#endif
}

TEST(Settings, ExeDirectoryFollowsTheTestOverrideAndIsCached)
{
    {
        // Creating the installation redirects the executable's name to its directory.
        FakeInstallDir install(false);
        EXPECT_EQ(GetExeDirectory(), platform::Utf8ToWide(install.Path()));
        EXPECT_EQ(GetExeDirectory().back(), platform::kPathSeparator);
        // Kept once found, even if the executable moves.
        platform::SetExecutableFileNameForTest(HostPath(L"/elsewhere/host"));
        EXPECT_EQ(GetExeDirectory(), platform::Utf8ToWide(install.Path()));
        // Only clearing the cache makes the new name count: until then the old directory is
        // returned.
        ResetExeDirectoryCacheForTest();
        EXPECT_EQ(GetExeDirectory(), HostPath(L"/elsewhere/"));
    }
    // Done after the installation is gone, so that its path does not stay cached for later tests.
    ResetExeDirectoryCacheForTest();
}

TEST(Settings, ExeDirectoryFailuresAreNotCached)
{
    ResetExeDirectoryCacheForTest();
    platform::SetExecutableFileNameForTest(L"host"); // no separator
    // Without a separator there is no directory to cut out, and the result is empty. No cache
    // reset follows between this name, the next one and the valid one, so the valid answer below
    // proves that neither failure was kept.
    EXPECT_EQ(GetExeDirectory(), L"");
    platform::SetExecutableFileNameForTest(HostPath(L"/" + std::wstring(platform::kMaxPath, L'x'))); // too long
    EXPECT_EQ(GetExeDirectory(), L"");
    platform::SetExecutableFileNameForTest(HostPath(L"/opt/app/host"));
    EXPECT_EQ(GetExeDirectory(), HostPath(L"/opt/app/"));
    platform::SetExecutableFileNameForTest(HostPath(L"/host"));
    // Needed here, unlike above, because the success with /opt/app/ is now cached.
    ResetExeDirectoryCacheForTest();
    // For a file in the root the separator itself is the whole directory.
    EXPECT_EQ(GetExeDirectory(), HostPath(L"/"));
    platform::SetExecutableFileNameForTest(L"");
    ResetExeDirectoryCacheForTest();
}

TEST(Settings, ReadIniStringReadsTheFileBesideTheExecutable)
{
    FakeInstallDir install(false);
    install.WriteFile("RunInfo.ini",
                      "[customize]\nimsi_detach = Y\nsimtype=\"My SIM\"\nlong=" + std::string(300, 'z') + "\n");
    // The blanks around the equals sign are not part of the value.
    EXPECT_EQ(ReadIniString(L"customize", L"imsi_detach", L"RunInfo.ini"), L"Y");
    // Section and key match in any letter case, and the enclosing quotes are removed.
    EXPECT_EQ(ReadIniString(L"CUSTOMIZE", L"SimType", L"RunInfo.ini"), L"My SIM");
    // A value is cut without an error: 300 characters in the file come back as 259.
    EXPECT_EQ(ReadIniString(L"customize", L"long", L"RunInfo.ini"), std::wstring(259, L'z'));
    EXPECT_EQ(ReadIniString(L"customize", L"missing", L"RunInfo.ini"), L"");
    EXPECT_EQ(ReadIniString(L"customize", L"imsi_detach", L"Other.ini"), L"");
    // An empty section or key gives an empty value, just like a missing key or file.
    EXPECT_EQ(ReadIniString(L"", L"imsi_detach", L"RunInfo.ini"), L"");
    EXPECT_EQ(ReadIniString(L"customize", L"", L"RunInfo.ini"), L"");
    EXPECT_EQ(ReadCustomize(L"imsi_detach"), L"Y");
    EXPECT_EQ(ReadCustomize(L"simtype"), L"My SIM");
}

TEST(Settings, ReadIniStringIsReadAnewAtEachUse)
{
    FakeInstallDir install(false);
    // The file does not exist yet. If this empty answer or the later y were cached, the following
    // reads would fail, so a changed setting takes effect without a restart.
    EXPECT_EQ(ReadCustomize(L"gprs_detach"), L"");
    install.WriteFile("RunInfo.ini", "[customize]\ngprs_detach=y\n");
    EXPECT_EQ(ReadCustomize(L"gprs_detach"), L"y");
    install.WriteFile("RunInfo.ini", "[customize]\ngprs_detach=n\n");
    EXPECT_EQ(ReadCustomize(L"gprs_detach"), L"n");
}

TEST(Settings, UnreadableRunInfoGivesEmpty)
{
    FakeInstallDir install(false);
    // Writing a file below that name makes RunInfo.ini a directory, so the path exists but cannot
    // be read as a file.
    install.WriteFile("RunInfo.ini/inside", "[customize]\ngprs_detach=y\n"); // a directory
    EXPECT_EQ(ReadCustomize(L"gprs_detach"), L"");
}

TEST(Settings, ToNarrow)
{
    EXPECT_EQ(ToNarrow(L"", platform::kCodePageAnsi), "");
    EXPECT_EQ(ToNarrow(L"SIM/USIM", platform::kCodePageAnsi), "SIM/USIM");
    // U+00E9 becomes the two bytes C3 A9 and U+1F4F6 the four bytes F0 9F 93 B6. The second lies
    // beyond 16 bits and takes a surrogate pair where wchar_t is that narrow.
    EXPECT_EQ(ToNarrow(L"caf\u00e9 \U0001F4F6", platform::kCodePageUtf8), "caf\xc3\xa9 \xf0\x9f\x93\xb6");
    EXPECT_EQ(ToNarrow(std::wstring(1, static_cast<wchar_t>(0xD800)), platform::kCodePageAnsi), "");
    // Text that is no sequence of code points: a lone low surrogate, and
    // where wchar_t holds code points, one beyond U+10FFFF.
    EXPECT_EQ(ToNarrow(L"ok" + std::wstring(1, static_cast<wchar_t>(0xDC00)), platform::kCodePageAnsi), "");
#ifndef _WIN32
    EXPECT_EQ(ToNarrow(L"ok" + std::wstring(1, static_cast<wchar_t>(0x110000)), platform::kCodePageAnsi), "");
#endif
    // Conversion has no length limit of its own, unlike the reading of ini values.
    EXPECT_EQ(ToNarrow(std::wstring(5000, L'a'), platform::kCodePageAnsi), std::string(5000, 'a'));
}

TEST(Settings, YesInAnyLetterCase)
{
    EXPECT_TRUE(IsYesNoCase(L"y"));
    EXPECT_TRUE(IsYesNoCase(L"Y"));
    // Exactly one letter counts: a longer word, a doubled letter or a leading blank all mean no,
    // as does an empty value, which is what a missing setting yields.
    for (const wchar_t* no : {L"", L"n", L"N", L"yes", L"1", L"yy", L" y"})
        EXPECT_FALSE(IsYesNoCase(no)) << no;
}
