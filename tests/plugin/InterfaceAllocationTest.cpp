// GetInterface(2) when a manager cannot be allocated.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "DeviceMgrImpl.h"
#include "DeviceMgrPluginImpl.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "HostServices.h"
#include "MultiDeviceMgrImpl.h"

namespace {
// The next allocation by new (std::nothrow) of exactly this size fails.
std::atomic<size_t> g_nFailSize{0};
} // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    size_t expected = size;
    if (size != 0 && g_nFailSize.compare_exchange_strong(expected, 0))
        return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    ::operator delete(p);
}

namespace {

IBaseInterface* const kGarbage = reinterpret_cast<IBaseInterface*>(static_cast<uintptr_t>(0x1234));

class InterfaceAllocation : public ::testing::Test {
protected:
    void TearDown() override
    {
        g_nFailSize.store(0);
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
    plugin->GetInterface(3, &out);
    ASSERT_EQ(plugin->GetLastErrorCode(), -1);

    out = kGarbage;
    g_nFailSize.store(sizeof(CDeviceMgrImpl));
    EXPECT_FALSE(plugin->GetInterface(2, &out));
    EXPECT_EQ(g_nFailSize.load(), 0u); // the device manager's allocation was the one that failed
    EXPECT_EQ(out, kGarbage);
    // Only the inner request for number 1 (which answers a null manager) set it.
    EXPECT_EQ(plugin->GetLastErrorCode(), 0);
    EXPECT_EQ(plugin->DeviceMgr(), nullptr);
    EXPECT_EQ(plugin->MultiDeviceMgr(), nullptr);

    // A later request, with memory, creates both.
    ASSERT_TRUE(plugin->GetInterface(2, &out));
    EXPECT_EQ(out, static_cast<IBaseInterface*>(static_cast<IMultiDeviceMgr*>(plugin->MultiDeviceMgr())));
    EXPECT_NE(plugin->DeviceMgr(), nullptr);
}

TEST_F(InterfaceAllocation, AMultiDeviceManagerThatCannotBeAllocatedIsReportedMissing)
{
    CDeviceMgrPluginImpl* plugin = CDeviceMgrPluginImpl::Create();
    ASSERT_NE(plugin, nullptr);
    plugin->SetHost(&m_host);
    IBaseInterface* out = kGarbage;
    g_nFailSize.store(sizeof(CMultiDeviceMgrImpl));
    EXPECT_FALSE(plugin->GetInterface(2, &out));
    EXPECT_EQ(g_nFailSize.load(), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(plugin->GetLastErrorCode(), -1);
    EXPECT_NE(plugin->DeviceMgr(), nullptr);
    EXPECT_EQ(plugin->MultiDeviceMgr(), nullptr);

    ASSERT_TRUE(plugin->GetInterface(2, &out));
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(plugin->GetLastErrorCode(), 0);
}

} // namespace
