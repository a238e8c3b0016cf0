// The plug-in object: singleton, constants, interface numbers and release.
#include <gtest/gtest.h>

#include "DeviceMgrImpl.h"
#include "DeviceMgrPluginImpl.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "HostServices.h"
#include "MultiDeviceMgrImpl.h"

using namespace testsupport;

namespace {

class PluginTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Releases the singleton even when a test stopped at a failed assertion, so that the next
        // test starts with none. It also has to happen before m_host is destroyed, because the
        // plug-in may hold a pointer to it.
        if (CDeviceMgrPluginImpl::Instance())
            CDeviceMgrPluginImpl::Instance()->Release();
        SetModuleHost(nullptr);
    }
    FakeInstallDir m_dir{false};
    FakeHost m_host;
};

// Never dereferenced; it only shows whether a call has overwritten the out-parameter.
IBaseInterface* const kGarbage = reinterpret_cast<IBaseInterface*>(static_cast<uintptr_t>(0x1234));

} // namespace

TEST_F(PluginTest, CreateReturnsTheSingleObjectUntilReleased)
{
    IBasePlugin* first = CDeviceMgrPluginImpl::Create();
    ASSERT_NE(first, nullptr);
    // A second Create hands out the existing object and no further reference: the single Release
    // below is enough to remove it.
    EXPECT_EQ(CDeviceMgrPluginImpl::Create(), first);
    EXPECT_EQ(CDeviceMgrPluginImpl::Instance(), first);
    IBaseInterface* out = nullptr;
    first->GetInterface(0, &out);
    // Leaves a non-zero error code on the first object. The 0 read from the second one then shows
    // that it was built anew and inherited nothing.
    EXPECT_EQ(first->GetLastErrorCode(), -1);
    first->Release();
    EXPECT_EQ(CDeviceMgrPluginImpl::Instance(), nullptr);

    // A fresh object: its state starts over.
    IBasePlugin* second = CDeviceMgrPluginImpl::Create();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetLastErrorCode(), 0);
    EXPECT_EQ(CDeviceMgrPluginImpl::Instance()->DeviceMgr(), nullptr);
}

TEST_F(PluginTest, Constants)
{
    IBasePlugin* plugin = CDeviceMgrPluginImpl::Create();
    EXPECT_STREQ(plugin->GetPluginId(), "5D31EE0B-DA93-4641-BD21-7DCE3DB15D15");
    // EXPECT_EQ on two char pointers compares addresses, not text, so this checks that callers get
    // the same storage at each call.
    EXPECT_EQ(plugin->GetPluginId(), plugin->GetPluginId()); // static storage
    EXPECT_EQ(plugin->GetPluginVersion(), 257);
    EXPECT_STREQ(plugin->GetPluginName(), "DeviceMgrPlugin");
    EXPECT_TRUE(plugin->IsReady());
    EXPECT_TRUE(plugin->Initialize());
    EXPECT_EQ(plugin->Uninitialize(), 1);
    CDeviceMgrPluginImpl::Instance()->OnDestroy();
}

TEST_F(PluginTest, UnknownNumbersFailAndLaterCallsResetTheError)
{
    IBasePlugin* plugin = CDeviceMgrPluginImpl::Create();
    // The two valid numbers are 1 and 2, so 0 and 3 are the values just outside the range. The
    // out-parameter starts as garbage to prove that a failure clears it.
    for (int number : {0, 3, -1, 0x7FFFFFFF}) {
        IBaseInterface* out = kGarbage;
        EXPECT_FALSE(plugin->GetInterface(number, &out)) << number;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(plugin->GetLastErrorCode(), -1);
    }
    // Every constant and the other operations set it back to 0.
    using Op = void (*)(IBasePlugin*);
    // Lambdas without captures convert to plain function pointers, which lets the calls stand in
    // one table.
    const Op resets[] = {
        [](IBasePlugin* p) { p->GetPluginName(); },
        [](IBasePlugin* p) { p->GetPluginId(); },
        [](IBasePlugin* p) { p->GetPluginVersion(); },
        [](IBasePlugin* p) { p->Initialize(); },
        [](IBasePlugin* p) { p->Uninitialize(); },
        [](IBasePlugin* p) {
            IBaseInterface* out = nullptr;
            p->GetInterface(1, &out);
        },
    };
    for (Op reset : resets) {
        IBaseInterface* out = nullptr;
        // The error is provoked again before each entry; otherwise the first reset would leave 0
        // behind and the remaining entries would pass without doing anything.
        plugin->GetInterface(3, &out);
        ASSERT_EQ(plugin->GetLastErrorCode(), -1);
        reset(plugin);
        EXPECT_EQ(plugin->GetLastErrorCode(), 0);
    }
    // IsReady touches no state.
    IBaseInterface* out = nullptr;
    // The same set-up with the opposite expectation: the -1 has to survive the call.
    plugin->GetInterface(3, &out);
    plugin->IsReady();
    EXPECT_EQ(plugin->GetLastErrorCode(), -1);
}

TEST_F(PluginTest, SetHostStoresTheHostForTheModule)
{
    IBasePlugin* plugin = CDeviceMgrPluginImpl::Create();
    plugin->SetHost(&m_host);
    EXPECT_EQ(GetModuleHost(), &m_host);
    IBaseInterface* out = nullptr;
    ASSERT_TRUE(plugin->GetInterface(1, &out));
    // The device manager gets its host when GetInterface creates it, so SetHost has to come first.
    EXPECT_EQ(CDeviceMgrPluginImpl::Instance()->DeviceMgr()->m_pHost.load(), &m_host);
    plugin->SetHost(nullptr);
    EXPECT_EQ(GetModuleHost(), nullptr);
}

TEST_F(PluginTest, InterfaceOneIsTheSameDeviceManagerEveryTime)
{
    IBasePlugin* plugin = CDeviceMgrPluginImpl::Create();
    plugin->SetHost(&m_host);
    IBaseInterface* first = nullptr;
    IBaseInterface* second = nullptr;
    ASSERT_TRUE(plugin->GetInterface(1, &first));
    ASSERT_TRUE(plugin->GetInterface(1, &second));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The cast goes by way of IDeviceMgr because an object with several bases can have a different
    // address for each; the comparison must take the same path as the returned pointer.
    EXPECT_EQ(first,
              static_cast<IBaseInterface*>(static_cast<IDeviceMgr*>(CDeviceMgrPluginImpl::Instance()->DeviceMgr())));
    EXPECT_NE(dynamic_cast<IDeviceMgr*>(first), nullptr);
    // Asking for number 1 creates the device manager alone.
    EXPECT_EQ(CDeviceMgrPluginImpl::Instance()->MultiDeviceMgr(), nullptr);
    // The managers' own Release does nothing; they belong to the plug-in.
    first->Release();
    // The object must still answer after its Release, which shows that the call did not end its
    // life.
    EXPECT_EQ(first->GetLastErrorCode(), 0);
    EXPECT_NE(CDeviceMgrPluginImpl::Instance()->DeviceMgr(), nullptr);
}

TEST_F(PluginTest, DeviceManagerCreatedBeforeSetHostKeepsNoHost)
{
    IBasePlugin* plugin = CDeviceMgrPluginImpl::Create();
    IBaseInterface* out = nullptr;
    ASSERT_TRUE(plugin->GetInterface(1, &out));
    plugin->SetHost(&m_host);
    ASSERT_TRUE(plugin->GetInterface(1, &out));
    // The second request returns the existing manager instead of building one, so the host set in
    // between does not reach it. A caller that wants logging has to set the host before the first
    // request.
    EXPECT_EQ(CDeviceMgrPluginImpl::Instance()->DeviceMgr()->m_pHost.load(), nullptr);
}

TEST_F(PluginTest, InterfaceTwoAlsoCreatesTheDeviceManager)
{
    IBasePlugin* plugin = CDeviceMgrPluginImpl::Create();
    plugin->SetHost(&m_host);
    IBaseInterface* multi = nullptr;
    ASSERT_TRUE(plugin->GetInterface(2, &multi));
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(plugin->GetLastErrorCode(), 0);
    CDeviceMgrImpl* mgr = CDeviceMgrPluginImpl::Instance()->DeviceMgr();
    ASSERT_NE(mgr, nullptr);
    // The manager created along the way gets the module's host just as one requested by number 1
    // does.
    EXPECT_EQ(mgr->m_pHost.load(), &m_host);
    EXPECT_EQ(multi, static_cast<IBaseInterface*>(
                         static_cast<IMultiDeviceMgr*>(CDeviceMgrPluginImpl::Instance()->MultiDeviceMgr())));
    IBaseInterface* again = nullptr;
    ASSERT_TRUE(plugin->GetInterface(2, &again));
    EXPECT_EQ(again, multi);
    IBaseInterface* one = nullptr;
    ASSERT_TRUE(plugin->GetInterface(1, &one));
    // Number 1 now yields the manager that number 2 created, not another one.
    EXPECT_EQ(one, static_cast<IBaseInterface*>(static_cast<IDeviceMgr*>(mgr)));
}

TEST_F(PluginTest, UninitializeLeavesTheManagersAlive)
{
    IBasePlugin* plugin = CDeviceMgrPluginImpl::Create();
    IBaseInterface* out = nullptr;
    ASSERT_TRUE(plugin->GetInterface(2, &out));
    CDeviceMgrImpl* mgr = CDeviceMgrPluginImpl::Instance()->DeviceMgr();
    EXPECT_EQ(plugin->Uninitialize(), 1);
    // Pointers handed out earlier stay valid after Uninitialize; only Release of the plug-in ends
    // the managers.
    EXPECT_EQ(CDeviceMgrPluginImpl::Instance()->DeviceMgr(), mgr);
    EXPECT_NE(CDeviceMgrPluginImpl::Instance()->MultiDeviceMgr(), nullptr);
}

TEST_F(PluginTest, ReleaseWithoutManagers)
{
    IBasePlugin* plugin = CDeviceMgrPluginImpl::Create();
    // With no manager created, Release has nothing to shut down and must cope with both pointers
    // being null.
    plugin->Release();
    EXPECT_EQ(CDeviceMgrPluginImpl::Instance(), nullptr);
    EXPECT_EQ(m_host.queries.load(), 0);
}

TEST_F(PluginTest, ReleaseShutsTheDeviceManagerDown)
{
    FakeDetectDev fake;
    SetFakeDetectDev(&fake);
    // Unlike the fixture's own directory, this one holds the detection module, and being created
    // later it is the one in force.
    FakeInstallDir dir(true);
    IBasePlugin* plugin = CDeviceMgrPluginImpl::Create();
    plugin->SetHost(&m_host);
    IBaseInterface* out = nullptr;
    ASSERT_TRUE(plugin->GetInterface(2, &out));
    plugin->Release();
    // Exactly one release: the detection object goes back to its module once, with no leak and no
    // second call.
    EXPECT_EQ(fake.releases.load(), 1);
    // The destructor's last message still arrives, so the host has to outlive the plug-in's
    // Release.
    EXPECT_TRUE(m_host.log.Contains("Leave ~CDeviceMgrImpl!"));
    // The fake is a local variable, so the global pointer to it is cleared before it disappears.
    SetFakeDetectDev(nullptr);
}
