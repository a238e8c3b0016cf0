#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

TEST(Clock, PauseWatchingAFlagRunsInFullWhileTheFlagIsClear)
{
    platform::ScopedVirtualClock scoped;
    platform::StopFlag stop;
    EXPECT_TRUE(platform::SleepMsUnless(3000, stop));
    EXPECT_EQ(platform::NowMs(), 1'003'000);
    EXPECT_EQ(scoped.Clock().SleptMs(), 3000);
}

TEST(Clock, PauseWatchingASetFlagEndsAtOnceAndTakesNoTime)
{
    platform::ScopedVirtualClock scoped;
    platform::StopFlag stop;
    stop.store(true);
    EXPECT_TRUE(stop.load());
    EXPECT_FALSE(platform::SleepMsUnless(60'000, stop));
    EXPECT_EQ(platform::NowMs(), 1'000'000);
    EXPECT_EQ(scoped.Clock().SleptMs(), 0);
    // Cleared again, the flag no longer shortens a pause.
    stop.store(false);
    EXPECT_TRUE(platform::SleepMsUnless(2000, stop));
    EXPECT_EQ(platform::NowMs(), 1'002'000);
}

TEST(Clock, RealPauseIsWokenWhenTheFlagIsSet)
{
    // On the real clock: a minute's pause on another thread ends when the
    // flag is set. The flag is set once the sleeper is about to pause (most
    // often it is inside the pause by then); either order must end the pause
    // at once, and an unwoken pause would run its minute and answer true.
    platform::StopFlag stop;
    std::atomic<bool> pausing{false};
    std::atomic<int> answer{-1};
    std::thread sleeper([&] {
        pausing.store(true);
        answer.store(platform::SleepMsUnless(60'000, stop) ? 1 : 0);
    });
    while (!pausing.load())
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.store(true);
    sleeper.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_TRUE(stop.WaitRealMs(60'000));
}
