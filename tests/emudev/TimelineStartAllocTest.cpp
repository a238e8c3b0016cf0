// The emulated module's timeline when memory runs out while it starts: each
// allocation of the start is made to fail in turn. The start either queues
// the whole timeline or none of it, and one that failed can be made again.
#include <gtest/gtest.h>

#include <new>
#include <system_error>

#include "AllocFailure.h"
#include "EmuDetectDev.h"

using emudev::CEmuDetectDev;

namespace {

// Two plugs, due long after the test has ended: they stay queued.
emuscenario::Scenario TwoLateSteps()
{
    emuscenario::Scenario scenario;
    emuscenario::ModemConfig modem;
    modem.strDeviceId = "ACME K300";
    modem.iPort = 5;
    scenario.lstModems = {modem};
    emuscenario::TimelineStep plug;
    plug.kind = emuscenario::ActionKind::Plug;
    plug.iPort = 5;
    plug.lstPorts = {5};
    plug.nAfterMs = 60000;
    scenario.lstTimeline = {plug, plug};
    return scenario;
}

bool StartTimeline(CEmuDetectDev& dev)
{
    try {
        dev.Start();
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    return false;
}

} // namespace

TEST(TimelineWithoutMemory, StartQueuesAllOrNoneAndCanBeRetried)
{
    const emuscenario::Scenario scenario = TwoLateSteps();
    bool covered = false;
    for (uint64_t n = 1; n <= 200 && !covered; ++n) {
        SCOPED_TRACE(n);
        CEmuDetectDev dev(scenario);
        bool started = false;
        uint64_t failed = 0;
        {
            testsupport::AllocFaultPlan plan;
            plan.nFailAt = n;
            testsupport::ScopedAllocFault fault(plan);
            started = StartTimeline(dev);
            fault.Disarm();
            failed = fault.Failed();
        }
        if (started) {
            EXPECT_TRUE(dev.IsStarted());
            EXPECT_EQ(dev.PendingSteps(), 2);
            covered = failed == 0;
            continue;
        }
        EXPECT_GE(failed, 1u);
        EXPECT_FALSE(dev.IsStarted());
        EXPECT_EQ(dev.PendingSteps(), 0) << "a part of the timeline was left queued";
        // With memory the start is made again, whole.
        ASSERT_TRUE(StartTimeline(dev));
        EXPECT_EQ(dev.PendingSteps(), 2);
    }
    EXPECT_TRUE(covered) << "the start makes more allocations than the sweep tries";
}
