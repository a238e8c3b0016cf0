// The emulator's event pump when memory runs out: every allocation over a
// pump's life (start, actions queued, actions run, destruction) is made to
// fail in turn. The pump must never end the process (an exception out of its
// thread or its destructor, a thread left joinable), must not lose an action
// it accepted while it runs, and a start that failed must leave it able to
// start later.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "AllocFailure.h"
#include "EventPump.h"

using emudev::CEventPump;

namespace {

// Waits in real time (bounded) for what the pump's thread does. A template:
// it allocates nothing, so it may run while allocations fail.
template <class Condition>
bool WaitFor(const Condition& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return condition();
}

// An action that allocates when it is made (its text is too long to be kept
// inside the function object) and again when it runs.
CEventPump::Action Counting(std::atomic<int>& ran)
{
    std::string text(80, 'x');
    return [&ran, text] {
        std::string copy = text + "!";
        if (copy.size() == 81)
            ++ran;
    };
}

bool StartPump(CEventPump& pump)
{
    try {
        pump.Start();
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    return false;
}

struct Life {
    bool bStarted = false;
    int nDuePosted = 0;  // accepted, due at once
    int nLatePosted = 0; // accepted, due long after the pump has gone
    bool bDueSettled = false;
};

// One pump's life: started, two actions due at once and two due in a minute
// queued, the due ones run, the pump destroyed with the late ones pending.
Life LiveOnce(std::atomic<int>& ran)
{
    Life life;
    CEventPump pump;
    life.bStarted = StartPump(pump);
    for (int i = 0; i < 4; ++i) {
        const bool late = i >= 2;
        try {
            pump.Post(late ? 60000 : 0, Counting(ran));
            ++(late ? life.nLatePosted : life.nDuePosted);
        } catch (const std::bad_alloc&) {
            // Not queued: the caller learns it from the exception.
        }
    }
    if (life.bStarted)
        life.bDueSettled = WaitFor([&] { return pump.Pending() <= life.nLatePosted; });
    return life;
}

} // namespace

TEST(EventPumpWithoutMemory, AnyFailedAllocationOverItsLifeIsSurvived)
{
    for (const bool failLater : {false, true}) {
        SCOPED_TRACE(failLater ? "every allocation from the Nth on fails" : "the Nth allocation fails");
        bool covered = false;
        for (uint64_t n = 1; n <= 500 && !covered; ++n) {
            SCOPED_TRACE(n);
            std::atomic<int> ran{0};
            Life life;
            uint64_t failed = 0;
            {
                testsupport::AllocFaultPlan plan;
                plan.nFailAt = n;
                plan.bFailLater = failLater;
                testsupport::ScopedAllocFault fault(plan);
                life = LiveOnce(ran);
                fault.Disarm();
                failed = fault.Failed();
            }
            if (life.bStarted) {
                EXPECT_TRUE(life.bDueSettled) << "the due actions never ended";
                // An action may fail while it runs; it never runs twice, and
                // the late ones are dropped with the pump.
                EXPECT_LE(ran.load(), life.nDuePosted);
            } else {
                EXPECT_EQ(ran.load(), 0);
            }
            // A life in which nothing failed ran to its end: every N is covered.
            if (failed == 0) {
                covered = true;
                EXPECT_TRUE(life.bStarted);
                EXPECT_EQ(life.nDuePosted, 2);
                EXPECT_EQ(ran.load(), 2);
            }
        }
        EXPECT_TRUE(covered) << "a pump's life makes more allocations than the sweep tries";
    }
}

TEST(EventPumpWithoutMemory, AStartThatFailedCanBeRetried)
{
    std::atomic<int> ran{0};
    CEventPump pump;
    pump.Post(0, Counting(ran));
    {
        testsupport::AllocFaultPlan everyAllocation;
        everyAllocation.bFailLater = true;
        testsupport::ScopedAllocFault fault(everyAllocation);
        EXPECT_FALSE(StartPump(pump));
        EXPECT_GE(fault.Failed(), 1u);
    }
    EXPECT_EQ(ran.load(), 0);
    // With memory the next start runs what was queued.
    ASSERT_TRUE(StartPump(pump));
    // Pending counts an action until it has returned, so wait for both.
    EXPECT_TRUE(WaitFor([&] { return ran.load() == 1 && pump.Pending() == 0; }));
}

TEST(EventPumpWithoutMemory, APostThatFailsQueuesNothing)
{
    std::atomic<int> ran{0};
    CEventPump pump;
    ASSERT_TRUE(StartPump(pump));
    CEventPump::Action action = Counting(ran);
    {
        testsupport::AllocFaultPlan everyAllocation;
        everyAllocation.bFailLater = true;
        testsupport::ScopedAllocFault fault(everyAllocation);
        EXPECT_THROW(pump.Post(0, std::move(action)), std::bad_alloc);
    }
    EXPECT_EQ(pump.Pending(), 0);
    pump.Post(0, Counting(ran));
    EXPECT_TRUE(WaitFor([&] { return ran.load() == 1 && pump.Pending() == 0; }));
}
