// A device rejected while there is no memory for the device-event thread's
// record: the thread is not started, and the rejection is still handled and
// passed on.
#include <gtest/gtest.h>

#include <memory>

#include "AllocFailure.h"
#include "DeviceMgrImpl.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "Platform/Clock.h"
#include "RecordingSubscribers.h"

namespace {

TEST(RejectWithoutMemory, TheRejectionStillReachesTheSubscribers)
{
    platform::ScopedVirtualClock clock;
    testsupport::FakeDetectDev fake;
    testsupport::SetFakeDetectDev(&fake);
    {
        testsupport::FakeInstallDir dir;
        testsupport::FakeHost host;
        testsupport::EventRecorder events;
        auto mgr = std::make_unique<CDeviceMgrImpl>();
        mgr->SetHost(&host);
        mgr->RegisterDeviceCallback(&events);
        {
            // The record of the device-event thread is the one allocation of its size.
            testsupport::AllocFaultPlan plan;
            plan.nMinSize = sizeof(ST_DevEvent);
            plan.nMaxSize = sizeof(ST_DevEvent);
            plan.bFailLater = true;
            testsupport::ScopedAllocFault fault(plan);
            EXPECT_TRUE(fake.Raise(20102, nullptr));
            EXPECT_GE(fault.Failed(), 1u);
        }
        EXPECT_TRUE(events.Has(20102));
        EXPECT_TRUE(host.log.Contains("DeviceEventThread StartThread false!"));
        EXPECT_TRUE(host.log.Contains("DEVICE REJECT!"));
        mgr.reset();
    }
    testsupport::SetFakeDetectDev(nullptr);
}

} // namespace
