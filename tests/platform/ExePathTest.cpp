#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>

#include "Platform/ExePath.h"
#include "Platform/TextConv.h"
#include "PlatformTestHooks.h"
#include "TestOs.h"

TEST(ExePath, ReportsTheRunningExecutable)
{
    platform::SetExecutableFileNameForTest(L"");
    const std::wstring name = platform::GetExecutableFileName();
    ASSERT_FALSE(name.empty());
#ifdef _WIN32
    // GetModuleFileNameW of the process's module: a drive path ("Z:\..."
    // under Wine) of the file the build wrote.
    ASSERT_GE(name.size(), 3u);
    EXPECT_TRUE(iswalpha(name[0])) << platform::WideToUtf8(name);
    EXPECT_EQ(name.substr(1, 2), L":\\");
    // Compares the files themselves, since two spellings of a path can name the same file.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(name),
                                            std::filesystem::u8path(testsupport::NativePath(DMP_TEST_EXE_PATH))));
#else
    // The /proc entry is a link to the running binary, and canonical resolves it to an absolute
    // path.
    EXPECT_EQ(name, platform::Utf8ToWide(std::filesystem::canonical("/proc/self/exe").string()));
    EXPECT_EQ(name.front(), L'/');
#endif
}

TEST(ExePath, OverrideAndCapacity)
{
    const std::wstring host = testsupport::HostPath(L"/opt/host/bin/host");
    platform::SetExecutableFileNameForTest(host);
    EXPECT_EQ(platform::GetExecutableFileName(), host);
    // A name that does not fit is a failure, never a cut name.
    EXPECT_EQ(platform::GetExecutableFileName(host.size() + 1), host);
    EXPECT_EQ(platform::GetExecutableFileName(host.size()), L"");
    EXPECT_EQ(platform::GetExecutableFileName(0), L"");
    // The slash and the letters make kMaxPath + 1 characters, 4097 on Linux, more than the default
    // capacity takes.
    platform::SetExecutableFileNameForTest(L"/" + std::wstring(platform::kMaxPath, L'a'));
    EXPECT_EQ(platform::GetExecutableFileName(), L"");
    platform::SetExecutableFileNameForTest(L"");
    EXPECT_NE(platform::GetExecutableFileName(), L"");
}

TEST(ExePath, SeparatorAndLimitOfThePlatform)
{
#ifdef _WIN32
    EXPECT_EQ(platform::kPathSeparator, L'\\');
    EXPECT_EQ(platform::kPathSeparatorA, '\\');
    EXPECT_EQ(platform::kMaxPath, 260u); // MAX_PATH
#else
    EXPECT_EQ(platform::kPathSeparator, L'/');
    EXPECT_EQ(platform::kPathSeparatorA, '/');
    EXPECT_EQ(platform::kMaxPath, 4096u); // PATH_MAX
#endif
}
