/*
 * Checks the process-wide clock, which can be swapped for a virtual one, either for a scope or by
 * pointer. Time is read and slept on through the platform calls, and the wall clock must be back
 * once the virtual one is removed.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Platform/Clock.h"

TEST(Clock, VirtualSleepAdvancesTimeAtOnce)
{
    platform::ScopedVirtualClock scoped;
    const int64_t start = platform::NowMs();
    EXPECT_EQ(start, 1'000'000);
    EXPECT_EQ(platform::NowSeconds(), 1000);
    platform::SleepMs(60'000);
    EXPECT_EQ(platform::NowMs() - start, 60'000);
    EXPECT_EQ(platform::NowSeconds(), 1060);
    // Seconds are whole milliseconds cut down: 1,060,999 still reads 1060 and one more makes 1061.
    // Advance does not count as sleep, so SleptMs stays at 60,000.
    scoped.Clock().Advance(999);
    EXPECT_EQ(platform::NowSeconds(), 1060);
    scoped.Clock().Advance(1);
    EXPECT_EQ(platform::NowSeconds(), 1061);
    EXPECT_EQ(scoped.Clock().SleptMs(), 60'000);
}

TEST(Clock, VirtualTimeIsSharedByThreads)
{
    platform::ScopedVirtualClock scoped;
    std::thread sleeper([] { platform::SleepMs(2000); });
    sleeper.join();
    EXPECT_EQ(platform::NowMs(), 1'002'000);
}

TEST(Clock, RealClockIsRestoredAfterTheScope)
{
    {
        platform::ScopedVirtualClock scoped;
        EXPECT_LT(platform::NowMs(), 10'000'000);
    }
    // Wall-clock milliseconds since 1970: far beyond the virtual start.
    EXPECT_GT(platform::NowMs(), 1'500'000'000'000LL);
    const int64_t before = platform::NowMs();
    platform::SleepMs(1);
    EXPECT_GE(platform::NowMs(), before);
}

TEST(Clock, SetClockNullRestoresTheRealOne)
{
    platform::VirtualClock clock(5000);
    platform::SetClock(&clock);
    EXPECT_EQ(platform::NowMs(), 5000);
    platform::SetClock(nullptr);
    EXPECT_GT(platform::NowMs(), 1'500'000'000'000LL);
}
