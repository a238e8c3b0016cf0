// Our own objects, called by raw table index as the host and the detection
// module call them.
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceInfoList.h"
#include "DeviceMgrImpl.h"
#include "DeviceMgrPluginImpl.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "HostServices.h"
#include "SlotCall.h"

using namespace testsupport;

// Takes the plug-in object through one life by index, from Create to Release. The indexes are
// those that the fakes of VtableTest.cpp record for IBasePlugin, so 7 is GetPluginId and 6 is
// Uninitialize, which is asked here before Initialize at 4 and must still answer 1.
TEST(ImplementationSlots, PluginObject)
{
    FakeInstallDir dir(false);
    FakeHost host;
    IBasePlugin* plugin = CDeviceMgrPluginImpl::Create();
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(CallSlot<const char*>(plugin, 7), "5D31EE0B-DA93-4641-BD21-7DCE3DB15D15");
    EXPECT_EQ(CallSlot<int>(plugin, 8), 257);
    EXPECT_STREQ(CallSlot<const char*>(plugin, 9), "DeviceMgrPlugin");
    EXPECT_TRUE(CallSlot<bool>(plugin, 10));
    EXPECT_EQ(CallSlot<int>(plugin, 6), 1);
    EXPECT_TRUE(CallSlot<bool>(plugin, 4));
    // The cast matters because CallSlot builds the function type from the argument types and
    // converts nothing; a FakeHost pointer would travel as it is.
    CallSlot<void>(plugin, 3, static_cast<IPluginHost*>(&host));
    EXPECT_EQ(GetModuleHost(), &host);

    // Starts as a non-null pointer, so the null found after the refused request proves that the
    // call wrote it.
    IBaseInterface* out = reinterpret_cast<IBaseInterface*>(plugin);
    EXPECT_FALSE(CallSlot<bool>(plugin, 5, 3, &out));
    EXPECT_EQ(out, nullptr);
    // The refusal of number 3 leaves -1 here; the successful request for number 1 below must put
    // the code back to 0.
    EXPECT_EQ(CallSlot<int>(plugin, 2), -1);
    EXPECT_TRUE(CallSlot<bool>(plugin, 5, 1, &out));
    EXPECT_EQ(out, static_cast<IBaseInterface*>(CDeviceMgrPluginImpl::Instance()->DeviceMgr()));
    EXPECT_EQ(CallSlot<int>(plugin, 2), 0);

    // The conversion to IDestroyEvent selects that face's own table, so entry 1 is OnDestroy here,
    // while entry 1 through plugin is Release.
    IDestroyEvent* destroy = CDeviceMgrPluginImpl::Instance();
    CallSlot<void>(destroy, 1); // does nothing
    CallSlot<void>(plugin, 1);  // Release
    EXPECT_EQ(CDeviceMgrPluginImpl::Instance(), nullptr);
    // The module-wide host pointer must not outlive the FakeHost on this stack frame.
    SetModuleHost(nullptr);
}

TEST(ImplementationSlots, DeviceInfo)
{
    CDeviceInfo info;
    IDeviceInfo* p = &info;
    // The numbers differ in each row so that a swapped pair shows: 7 must come back as the port,
    // and 10 of the second row as the extra value.
    CallSlot<void>(p, 6, "dev-a", 7, 9);
    CallSlot<void>(p, 6, "dev-b", 8, 10);
    EXPECT_EQ(CallSlot<int>(p, 1), 2);
    EXPECT_TRUE(CallSlot<bool>(p, 4));
    EXPECT_STREQ(CallSlot<const char*>(p, 2), "dev-a");
    EXPECT_EQ(CallSlot<int>(p, 3), 7);
    EXPECT_TRUE(CallSlot<bool>(p, 5));
    EXPECT_STREQ(CallSlot<const char*>(p, 2), "dev-b");
    EXPECT_EQ(info.GetExtra(), 10);
    // With two rows the first step reaches dev-b and the second has nowhere to go, so it answers
    // false.
    EXPECT_FALSE(CallSlot<bool>(p, 5));
}

TEST(ImplementationSlots, DeviceMgrForwardsToTheRightEntryOfTheRightFace)
{
    FakeDetectDev fake;
    // Must come before the manager is built, since its constructor already registers itself as the
    // sink of the detection object.
    SetFakeDetectDev(&fake);
    FakeInstallDir dir;
    fake.command.cardType = [] { return 2; };
    fake.getCurrentProduct = [](PRODUCT_INFO* product) {
        product->iPort = 41;
        return true;
    };
    {
        CDeviceMgrImpl mgr;
        IDeviceMgr* p = &mgr;
        // The cast yields the address of the IDeviceEvent part, which is what the detection side
        // has to hold to call the right table.
        EXPECT_EQ(fake.sink.load(), static_cast<IDeviceEvent*>(&mgr));
        EXPECT_EQ(CallSlot<int>(p, 2), 0);
        CallSlot<void>(p, 1); // Release does nothing
        EXPECT_EQ(CallSlot<IUniComm*>(p, 3), static_cast<IUniComm*>(&fake.command));
        EXPECT_EQ(CallSlot<int>(p, 5), 41);
        EXPECT_EQ(fake.calls.Count("GetCurrentProduct"), 1);

        unsigned char state = 0, second = 0;
        char text[128] = {};
        int error = 0;
        // Drops the calls recorded so far, so each count of 1 below belongs to the forwarding
        // under test.
        fake.calls.Clear();
        EXPECT_TRUE(CallSlot<bool>(p, 6, &state, &second, text, &error));
        EXPECT_EQ(fake.calls.Count("GetPinState"), 1);
        EXPECT_TRUE(CallSlot<bool>(p, 7, 1, "1234", &error));
        EXPECT_EQ(fake.calls.Count("EnterSimCode"), 1);
        unsigned char pin = 0, puk = 0;
        int enabled = 0;
        EXPECT_TRUE(CallSlot<bool>(p, 8, 1, &pin, static_cast<void*>(nullptr), &puk, &enabled, &error));
        EXPECT_EQ(fake.calls.Count("GetPinInfo"), 1);
        EXPECT_EQ(pin, 3);
        EXPECT_EQ(puk, 10);
        EXPECT_EQ(CallSlot<int>(p, 15), 2);
        EXPECT_EQ(fake.calls.Count("GetCardType"), 1);
    }
    // The block above ends the manager's life first; its destruction must release the detection
    // object exactly once.
    EXPECT_EQ(fake.releases.load(), 1);
    SetFakeDetectDev(nullptr);
}
