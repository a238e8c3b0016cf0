#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/ExePath.h"
#include "Platform/TextConv.h"

TEST(ExePath, ReportsTheRunningExecutable)
{
    platform::SetExecutableFileNameForTest(L"");
    const std::wstring name = platform::GetExecutableFileName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name, platform::Utf8ToWide(std::filesystem::canonical("/proc/self/exe").string()));
    EXPECT_EQ(name.front(), L'/');
}

TEST(ExePath, OverrideAndCapacity)
{
    platform::SetExecutableFileNameForTest(L"/opt/host/bin/host");
    EXPECT_EQ(platform::GetExecutableFileName(), L"/opt/host/bin/host");
    // A name that does not fit is a failure, never a cut name.
    EXPECT_EQ(platform::GetExecutableFileName(19), L"/opt/host/bin/host");
    EXPECT_EQ(platform::GetExecutableFileName(18), L"");
    EXPECT_EQ(platform::GetExecutableFileName(0), L"");
    platform::SetExecutableFileNameForTest(L"/" + std::wstring(platform::kMaxPath, L'a'));
    EXPECT_EQ(platform::GetExecutableFileName(), L"");
    platform::SetExecutableFileNameForTest(L"");
    EXPECT_NE(platform::GetExecutableFileName(), L"");
    EXPECT_EQ(platform::kPathSeparator, L'/');
}
