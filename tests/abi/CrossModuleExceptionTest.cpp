// An exception thrown in one module and caught in another: a subscriber that
// lives in a module of its own throws from its callback, and the shipped
// plug-in, loaded from its file as a host loads it, catches it. The walk over
// the subscribers ends there, the failure is logged, and later events reach
// every subscriber again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseInterface.h"
#include "DeviceMgr.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "Platform/Module.h"
#include "Platform/TextConv.h"
#include "RecordingSubscribers.h"
#include "TestOs.h"

using namespace testsupport;

namespace {

using CreatePluginFn = IBasePlugin* (*)();
using CreateSubscriberFn = IDeviceMgrEvent* (*)(int throws);
using CountFn = int (*)(IDeviceMgrEvent*);
using DestroyFn = void (*)(IDeviceMgrEvent*);

constexpr int kDeviceManagerInterface = 1;
constexpr int kLogLevelException = 2;
constexpr int kEventPassedOnBeforeInit = 20101;

bool Logged(FakeLogService& log, int level, const std::string& message)
{
    for (const LogRecord& record : log.Records())
        if (record.level == level && record.message == message)
            return true;
    return false;
}

template <class Fn>
Fn Symbol(const platform::ModuleHandle& module, const char* name)
{
    return reinterpret_cast<Fn>(module.GetSymbol(name));
}

} // namespace

TEST(CrossModule, SubscriberExceptionIsCaughtByThePlugin)
{
    // The plug-in loads the test DetectDev module beside this executable,
    // which hands out this scripted detection object.
    FakeDetectDev detect;
    SetFakeDetectDev(&detect);

    platform::ModuleHandle subscriberModule;
    ASSERT_TRUE(subscriberModule.Load(platform::Utf8ToWide(NativePath(DMP_TEST_SUBSCRIBER_PATH))));
    const auto createSubscriber = Symbol<CreateSubscriberFn>(subscriberModule, "CreateThrowingSubscriber");
    const auto calls = Symbol<CountFn>(subscriberModule, "ThrowingSubscriberCalls");
    const auto thrown = Symbol<CountFn>(subscriberModule, "ThrowingSubscriberThrown");
    const auto destroySubscriber = Symbol<DestroyFn>(subscriberModule, "DestroyThrowingSubscriber");
    ASSERT_TRUE(createSubscriber && calls && thrown && destroySubscriber);

    platform::ModuleHandle pluginModule;
    ASSERT_TRUE(pluginModule.Load(platform::Utf8ToWide(NativePath(DMP_PLUGIN_PATH))));
    const auto createPlugin = Symbol<CreatePluginFn>(pluginModule, "CreatePlugin");
    ASSERT_NE(createPlugin, nullptr);

    FakeHost host;
    IBasePlugin* plugin = createPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->SetHost(&host);
    IBaseInterface* out = nullptr;
    ASSERT_TRUE(plugin->GetInterface(kDeviceManagerInterface, &out));
    // A checked conversion, as a host makes it: type information is
    // compared across the modules too.
    IDeviceMgr* mgr = dynamic_cast<IDeviceMgr*>(out);
    ASSERT_NE(mgr, nullptr);
    ASSERT_NE(detect.sink.load(), nullptr) << "the plug-in found no detection object";

    IDeviceMgrEvent* thrower = createSubscriber(1); // throws on its first event
    ASSERT_NE(thrower, nullptr);
    EventRecorder after;
    mgr->RegisterDeviceCallback(thrower);
    mgr->RegisterDeviceCallback(&after);

    // The first event: the subscriber's exception ends the walk inside the
    // plug-in, which logs it; the event itself counts as handled.
    EXPECT_TRUE(detect.Raise(kEventPassedOnBeforeInit, nullptr));
    EXPECT_EQ(calls(thrower), 1);
    EXPECT_EQ(thrown(thrower), 1);
    EXPECT_TRUE(after.Codes().empty()) << "registered after the one that threw";
    EXPECT_TRUE(Logged(host.log, kLogLevelException, "EventCallback exception!"));

    // A later event reaches both.
    EXPECT_TRUE(detect.Raise(kEventPassedOnBeforeInit, nullptr));
    EXPECT_EQ(calls(thrower), 2);
    EXPECT_EQ(thrown(thrower), 1);
    EXPECT_EQ(after.Codes(), std::vector<int>{kEventPassedOnBeforeInit});

    mgr->UnRegisterDeviceCallback(thrower);
    mgr->UnRegisterDeviceCallback(&after);
    plugin->Release(); // the device manager gives the detection object back
    EXPECT_EQ(detect.releases.load(), 1);
    SetFakeDetectDev(nullptr);
    pluginModule.Reset();
    destroySubscriber(thrower);
}
