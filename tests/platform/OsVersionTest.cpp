#include <gtest/gtest.h>

#include "Platform/OsVersion.h"
#include "PlatformTestHooks.h"

TEST(OsVersion, ReportsNt61ByDefault)
{
    platform::ResetOsVersionForTest();
    for (bool extended : {true, false}) {
        platform::OsVersionInfo info;
        ASSERT_TRUE(platform::QueryOsVersion(&info, extended));
        EXPECT_EQ(info.dwMajorVersion, 6u);
        EXPECT_EQ(info.dwMinorVersion, 1u);
        EXPECT_EQ(info.dwPlatformId, platform::kPlatformWin32Nt);
    }
    EXPECT_FALSE(platform::QueryOsVersion(nullptr, true));
}

TEST(OsVersion, CanBeSetAndMadeToFail)
{
    // The first flag makes the extended query fail, the second the plain one.
    platform::SetOsVersionForTest({5, 1, 2600, platform::kPlatformWin32Nt}, true, false);
    platform::OsVersionInfo info;
    EXPECT_FALSE(platform::QueryOsVersion(&info, true));
    ASSERT_TRUE(platform::QueryOsVersion(&info, false));
    EXPECT_EQ(info.dwMajorVersion, 5u);
    platform::SetOsVersionForTest({10, 0, 19041, platform::kPlatformWin32Nt}, false, true);
    EXPECT_TRUE(platform::QueryOsVersion(&info, true));
    EXPECT_FALSE(platform::QueryOsVersion(&info, false));
    // Still the answer of the extended query: the failed plain one must not wipe it.
    EXPECT_EQ(info.dwMajorVersion, 10u);
    platform::ResetOsVersionForTest();
    ASSERT_TRUE(platform::QueryOsVersion(&info, false));
    EXPECT_EQ(info.dwMajorVersion, 6u);
}
