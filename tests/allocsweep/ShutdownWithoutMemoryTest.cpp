// Destruction while every allocation fails: nothing leaves a destructor or
// a thread, and the shutdown still stops the threads and gives the
// detection module back.
#include <gtest/gtest.h>

#include <memory>

#include "AllocFailure.h"
#include "DeviceMgrImpl.h"
#include "EventPump.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "Platform/Clock.h"

namespace {

testsupport::AllocFaultPlan EveryAllocation()
{
    testsupport::AllocFaultPlan plan;
    plan.bFailLater = true;
    return plan;
}

// The detection module's own bookkeeping is not what is tested here.
class ExemptDetectDev : public testsupport::FakeDetectDev {
public:
    IUniComm* CreateUniCommInstance() override
    {
        testsupport::ScopedAllocExempt exempt;
        return FakeDetectDev::CreateUniCommInstance();
    }
    void Release() override
    {
        testsupport::ScopedAllocExempt exempt;
        FakeDetectDev::Release();
    }
};

TEST(ShutdownWithoutMemory, TheDeviceManagerStillStopsAndReleasesTheModule)
{
    platform::ScopedVirtualClock clock;
    ExemptDetectDev fake;
    testsupport::SetFakeDetectDev(&fake);
    {
        testsupport::FakeInstallDir dir;
        dir.WriteFile("RunInfo.ini", "[customize]\r\ngprs_detach=y\r\nimsi_detach=y\r\n");
        testsupport::FakeHost host;
        auto mgr = std::make_unique<CDeviceMgrImpl>();
        mgr->SetHost(&host);
        ASSERT_EQ(fake.sink.load(), static_cast<IDeviceEvent*>(mgr.get()));
        {
            testsupport::ScopedAllocFault fault(EveryAllocation());
            mgr.reset(); // log texts, RunInfo.ini reads: none of them may end the process
            EXPECT_GT(fault.Failed(), 0u);
        }
        EXPECT_EQ(fake.releases.load(), 1);
    }
    testsupport::SetFakeDetectDev(nullptr);
}

TEST(ShutdownWithoutMemory, TheEmulatorsEventThreadOutlivesAFailingAction)
{
    emudev::CEventPump pump;
    pump.Start();
    pump.Post(0, [] { throw std::bad_alloc(); });
    bool ran = false;
    pump.Post(0, [&ran] { ran = true; });
    while (pump.Pending() > 0)
        std::this_thread::yield();
    EXPECT_TRUE(ran);
    pump.Stop();
}

} // namespace
