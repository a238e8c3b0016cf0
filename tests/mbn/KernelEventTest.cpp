// The platform's kernel events, waits and threads with handles.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Clock.h"
#include "Platform/KernelEvent.h"
#include "Platform/KernelThread.h"
#include "PlatformTestHooks.h"

namespace {

using platform::ScopedHandle;

// Each test must end with the handle count it started with. The ScopedHandle locals of a test body
// are destroyed before TearDown runs, so a handle that is still counted there was never closed.
class KernelEventTest : public ::testing::Test {
protected:
    void SetUp() override { m_nBefore = platform::LiveHandleCountForTest(); }
    void TearDown() override { EXPECT_EQ(platform::LiveHandleCountForTest(), m_nBefore); }

    platform::ScopedVirtualClock m_clock;
    size_t m_nBefore = 0;
};

TEST_F(KernelEventTest, ManualResetStaysSignalledAutoResetIsTakenOnce)
{
    // The first argument selects manual reset and the second the starting state, so this event
    // starts unsignalled and the next one starts signalled.
    ScopedHandle manual(platform::CreateEventW(true, false));
    ScopedHandle automatic(platform::CreateEventW(false, true));
    ASSERT_TRUE(manual.IsValid());
    ASSERT_TRUE(automatic.IsValid());
    EXPECT_EQ(platform::WaitForSingleObject(manual.Get(), 0), platform::kWaitTimeout);
    EXPECT_TRUE(platform::SetEvent(manual.Get()));
    EXPECT_EQ(platform::WaitForSingleObject(manual.Get(), 0), platform::kWaitObject0);
    EXPECT_EQ(platform::WaitForSingleObject(manual.Get(), 0), platform::kWaitObject0);
    EXPECT_TRUE(platform::ResetEvent(manual.Get()));
    EXPECT_EQ(platform::WaitForSingleObject(manual.Get(), 0), platform::kWaitTimeout);
    // The first wait takes the auto-reset signal, so the same wait repeated at once times out. The
    // manual event above passed two waits in a row and needed ResetEvent.
    EXPECT_EQ(platform::WaitForSingleObject(automatic.Get(), 0), platform::kWaitObject0);
    EXPECT_EQ(platform::WaitForSingleObject(automatic.Get(), 0), platform::kWaitTimeout);
}

TEST_F(KernelEventTest, WaitOnTwoGivesTheFirstSignalledInListOrder)
{
    ScopedHandle first(platform::CreateEventW(false, false));
    ScopedHandle second(platform::CreateEventW(false, false));
    const HANDLE both[2] = {first.Get(), second.Get()};
    // Only the second event is set, so the result is kWaitObject0 plus its index in the list, 1.
    platform::SetEvent(second.Get());
    EXPECT_EQ(platform::WaitForMultipleObjects(2, both, false, 1000), platform::kWaitObject0 + 1);
    // With both set, the lower index wins. That wait resets only the event it reports, so the next
    // wait still finds the second one signalled and returns index 1.
    platform::SetEvent(first.Get());
    platform::SetEvent(second.Get());
    EXPECT_EQ(platform::WaitForMultipleObjects(2, both, false, 1000), platform::kWaitObject0);
    EXPECT_EQ(platform::WaitForMultipleObjects(2, both, false, 1000), platform::kWaitObject0 + 1);
}

TEST_F(KernelEventTest, TimeOutsPassInVirtualTime)
{
    ScopedHandle event(platform::CreateEventW(true, false));
    const int64_t start = m_clock.Clock().NowMs();
    // The wait is measured on the fixture's virtual clock: 30000 ms must pass there, with less
    // than 200 ms on top.
    EXPECT_EQ(platform::WaitForSingleObject(event.Get(), 30000), platform::kWaitTimeout);
    EXPECT_GE(m_clock.Clock().NowMs() - start, 30000);
    EXPECT_LT(m_clock.Clock().NowMs() - start, 30200);
}

TEST_F(KernelEventTest, SignalFromAnotherThreadEndsTheWait)
{
    ScopedHandle event(platform::CreateEventW(false, false));
    // The thread may set the event before or after the wait begins. Both orders pass, because an
    // auto-reset event keeps its signal until a wait takes it. The lambda holds the event by
    // reference, so the join has to come before the handle closes.
    std::thread setter([&] { platform::SetEvent(event.Get()); });
    EXPECT_EQ(platform::WaitForSingleObject(event.Get(), platform::kInfinite), platform::kWaitObject0);
    setter.join();
}

TEST_F(KernelEventTest, BadHandlesAndArgumentsFail)
{
    ScopedHandle event(platform::CreateEventW(false, false));
    const HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0xDEAD0));
    EXPECT_FALSE(platform::SetEvent(bogus));
    EXPECT_FALSE(platform::CloseHandle(bogus));
    EXPECT_EQ(platform::WaitForSingleObject(bogus, 10), platform::kWaitFailed);
    // The handle in this list is valid, so the failures below come from the arguments: three
    // entries, no entries, and a null list.
    const HANDLE list[3] = {event.Get(), event.Get(), event.Get()};
    EXPECT_EQ(platform::WaitForMultipleObjects(3, list, false, 10), platform::kWaitFailed);
    EXPECT_EQ(platform::WaitForMultipleObjects(0, list, false, 10), platform::kWaitFailed);
    EXPECT_EQ(platform::WaitForMultipleObjects(1, nullptr, false, 10), platform::kWaitFailed);
    // A raw handle, because the test closes it by hand. It is created signalled, so a wait that
    // still reached the event would give kWaitObject0 and not kWaitFailed.
    const HANDLE closed = platform::CreateEventW(true, true);
    EXPECT_TRUE(platform::CloseHandle(closed));
    EXPECT_FALSE(platform::CloseHandle(closed)); // a handle is closed once
    EXPECT_EQ(platform::WaitForSingleObject(closed, 0), platform::kWaitFailed);
}

TEST_F(KernelEventTest, DuplicateKeepsTheObjectAfterTheFirstHandleCloses)
{
    // The original is held raw because it is closed before the copy is used. Setting and waiting
    // through the copy then shows that the event lives until its last handle closes.
    HANDLE original = platform::CreateEventW(true, false);
    ScopedHandle copy(platform::DuplicateHandle(original));
    ASSERT_TRUE(copy.IsValid());
    platform::CloseHandle(original);
    EXPECT_TRUE(platform::SetEvent(copy.Get()));
    EXPECT_EQ(platform::WaitForSingleObject(copy.Get(), 0), platform::kWaitObject0);
}

TEST_F(KernelEventTest, ThreadHandleIsSignalledWhenTheRoutineReturns)
{
    std::atomic<int> runs{0}; // the routine has returned before the wait ends
    // The routine gets the address of runs, a local of this test, so the test must not return
    // before the thread has finished. The infinite wait below ensures that.
    ScopedHandle thread(platform::CreateThread(
        [](void* argument) -> DWORD {
            ++*static_cast<std::atomic<int>*>(argument);
            return 0;
        },
        &runs));
    ASSERT_TRUE(thread.IsValid());
    EXPECT_EQ(platform::WaitForSingleObject(thread.Get(), platform::kInfinite), platform::kWaitObject0);
    EXPECT_EQ(platform::WaitForSingleObject(thread.Get(), 0), platform::kWaitObject0); // stays signalled
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(KernelEventTest, InjectedFailures)
{
    platform::KernelFaults faults;
    // One event creation is let through and the next one fails, which gives the valid first handle
    // and then nullptr.
    faults.failEventAfter = 1;
    faults.failThreadCreation = true;
    platform::SetKernelFaultsForTest(faults);
    ScopedHandle first(platform::CreateEventW(true, false));
    EXPECT_TRUE(first.IsValid());
    EXPECT_EQ(platform::CreateEventW(true, false), nullptr);
    EXPECT_EQ(platform::CreateThread([](void*) -> DWORD { return 0; }, nullptr), nullptr);
    // The faults are set for the whole platform layer and not for this fixture, so the defaults
    // are put back before another test creates events or threads.
    platform::SetKernelFaultsForTest(platform::KernelFaults());
}

} // namespace
