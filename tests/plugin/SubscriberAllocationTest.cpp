// A subscription that cannot be stored for want of memory: the call says so
// where it has an answer, lets no exception out, and registers nothing.
#include <gtest/gtest.h>

#include "AllocFailure.h"
#include "DeviceMgrHarness.h"
#include "DeviceMgrImplTestAccess.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "FakeInstallDir.h"

using namespace testsupport;
using Access = CDeviceMgrImplTestAccess;

namespace {

class SubscriberAllocation : public ::testing::Test {
protected:
    void SetUp() override { SetFakeDetectDev(&m_fake); }
    void TearDown() override { SetFakeDetectDev(nullptr); }

    FakeDetectDev m_fake;
    FakeInstallDir m_dir;
};

} // namespace

TEST_F(SubscriberAllocation, InitSubscriberThatCannotBeStoredIsRefused)
{
    CDeviceMgrImpl mgr;
    harness::InitRecorder recorder;
    {
        ScopedAllocFault fault(AllocFaultPlan{});
        EXPECT_FALSE(mgr.RegisterInitCallback(&recorder));
        EXPECT_EQ(fault.Failed(), 1u);
    }
    EXPECT_EQ(Access::InitSubscriberCount(mgr), 0u);
    // With memory again the same subscriber is taken.
    EXPECT_TRUE(mgr.RegisterInitCallback(&recorder));
    EXPECT_EQ(Access::InitSubscriberCount(mgr), 1u);
    EXPECT_TRUE(mgr.UnRegisterInitCallback(&recorder));
}

TEST_F(SubscriberAllocation, EventSubscriberThatCannotBeStoredIsNotRegistered)
{
    CDeviceMgrImpl mgr;
    harness::EventRecorder recorder;
    {
        ScopedAllocFault fault(AllocFaultPlan{});
        mgr.RegisterDeviceCallback(&recorder); // no exception reaches the host
        EXPECT_EQ(fault.Failed(), 1u);
    }
    EXPECT_EQ(Access::DeviceSubscriberCount(mgr), 0u);
}
