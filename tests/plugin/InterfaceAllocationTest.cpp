// GetInterface(2) when a manager cannot be allocated.
#include <gtest/gtest.h>

#include <cstdint>

#include "AllocFailure.h"
#include "DeviceMgrImpl.h"
#include "DeviceMgrPluginImpl.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "HostServices.h"
#include "MultiDeviceMgrImpl.h"

namespace {

// The next allocation by new (std::nothrow) of exactly this size fails.
testsupport::AllocFaultPlan FailNothrowOfSize(size_t size)
{
    // Equal bounds match one size only, and the nothrow restriction leaves ordinary new alone, so
    // the test framework's own allocations do not use up the fault.
    testsupport::AllocFaultPlan plan;
    plan.nMinSize = size;
    plan.nMaxSize = size;
    plan.bNothrowOnly = true;
    return plan;
}

// A recognisable value that is compared but never dereferenced; it tells an untouched
// out-parameter from one set to null.
IBaseInterface* const kGarbage = reinterpret_cast<IBaseInterface*>(static_cast<uintptr_t>(0x1234));

class InterfaceAllocation : public ::testing::Test {
protected:
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the plug-in goes while
        // m_host still exists.
        if (CDeviceMgrPluginImpl::Instance())
            CDeviceMgrPluginImpl::Instance()->Release();
        SetModuleHost(nullptr);
    }
    testsupport::FakeInstallDir m_dir{false};
    testsupport::FakeHost m_host;
};

TEST_F(InterfaceAllocation, WithoutADeviceManagerTheRequestFailsAndLeavesTheOutPointer)
{
    CDeviceMgrPluginImpl* plugin = CDeviceMgrPluginImpl::Create();
    ASSERT_NE(plugin, nullptr);
    plugin->SetHost(&m_host);
    IBaseInterface* out = nullptr;
    // An unknown number puts the error code at -1 first, so that the 0 expected later must have
    // been written by the failing request.
    plugin->GetInterface(3, &out);
    ASSERT_EQ(plugin->GetLastErrorCode(), -1);

    out = kGarbage;
    {
        testsupport::ScopedAllocFault fault(FailNothrowOfSize(sizeof(CDeviceMgrImpl)));
        EXPECT_FALSE(plugin->GetInterface(2, &out));
        EXPECT_EQ(fault.Failed(), 1u); // the device manager's allocation was the one that failed
    }
    EXPECT_EQ(out, kGarbage);
    // Only the inner request for number 1 (which answers a null manager) set it.
    EXPECT_EQ(plugin->GetLastErrorCode(), 0);
    EXPECT_EQ(plugin->DeviceMgr(), nullptr);
    EXPECT_EQ(plugin->MultiDeviceMgr(), nullptr);

    // A later request, with memory, creates both.
    ASSERT_TRUE(plugin->GetInterface(2, &out));
    // The earlier failure left nothing behind, so the same plug-in can retry.
    EXPECT_EQ(out, static_cast<IBaseInterface*>(static_cast<IMultiDeviceMgr*>(plugin->MultiDeviceMgr())));
    EXPECT_NE(plugin->DeviceMgr(), nullptr);
}

TEST_F(InterfaceAllocation, AMultiDeviceManagerThatCannotBeAllocatedIsReportedMissing)
{
    CDeviceMgrPluginImpl* plugin = CDeviceMgrPluginImpl::Create();
    ASSERT_NE(plugin, nullptr);
    plugin->SetHost(&m_host);
    IBaseInterface* out = kGarbage;
    {
        testsupport::ScopedAllocFault fault(FailNothrowOfSize(sizeof(CMultiDeviceMgrImpl)));
        EXPECT_FALSE(plugin->GetInterface(2, &out));
        EXPECT_EQ(fault.Failed(), 1u);
    }
    // Unlike the case without a device manager, the out-parameter is cleared here and the error
    // code is -1.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(plugin->GetLastErrorCode(), -1);
    // The device manager is created first and is kept when the second allocation fails.
    EXPECT_NE(plugin->DeviceMgr(), nullptr);
    EXPECT_EQ(plugin->MultiDeviceMgr(), nullptr);

    ASSERT_TRUE(plugin->GetInterface(2, &out));
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(plugin->GetLastErrorCode(), 0);
}

// Number 1 answers true with a null manager (hosts check the pointer), and a
// later request with memory creates it.
TEST_F(InterfaceAllocation, ADeviceManagerThatCannotBeAllocatedIsANullAnswer)
{
    CDeviceMgrPluginImpl* plugin = CDeviceMgrPluginImpl::Create();
    ASSERT_NE(plugin, nullptr);
    plugin->SetHost(&m_host);
    IBaseInterface* out = kGarbage;
    {
        testsupport::ScopedAllocFault fault(FailNothrowOfSize(sizeof(CDeviceMgrImpl)));
        EXPECT_TRUE(plugin->GetInterface(1, &out));
        EXPECT_EQ(fault.Failed(), 1u);
    }
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(plugin->GetLastErrorCode(), 0);
    EXPECT_EQ(plugin->DeviceMgr(), nullptr);

    ASSERT_TRUE(plugin->GetInterface(1, &out));
    EXPECT_EQ(out, static_cast<IBaseInterface*>(static_cast<IDeviceMgr*>(plugin->DeviceMgr())));
    EXPECT_NE(out, nullptr);
}

} // namespace
