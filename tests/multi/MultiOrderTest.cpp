// Subscriber walks that see the list as it is at each call, the notify
// service's own failures, and what is recorded when a device list and a
// user's choice are applied at the same time.
#include "MultiFixture.h"

#include "HostServices.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using namespace multitest;

namespace {

const std::string kSaveLine =
    "--->CMultiDevInfoMgr::SaveLocalDeviceInfo(m_pDeviceInfo, m_pszDeviceName, m_iDevicePort);!";

} // namespace

TEST_F(MultiTest, ASubscriberRemovedDuringAPassIsNotCalled)
{
    RaiseList({Product("A1010", 3)});
    MultiSubscriber removed;
    multi->RegisterMultiDeviceCallback(&removed);
    const int before = removed.Count(1);
    subscriber.answer = [&](int) {
        multi->UnRegisterMultiDeviceCallback(&removed);
        return 0;
    };
    RaiseList({Product("K7070", 5)}); // event 0, and event 1 after 20509
    EXPECT_EQ(removed.Count(0), 0);
    EXPECT_EQ(removed.Count(1), before);
    EXPECT_EQ(subscriber.Count(0), 1);
    EXPECT_EQ(Activated().back(), "K7070");
}

TEST_F(MultiTest, ASubscriberRemovedDuringTheChangeNoticeIsNotCalled)
{
    MultiSubscriber removed;
    multi->RegisterMultiDeviceCallback(&removed);
    subscriber.answer = [&](int event) {
        if (event == testsupport::boundary::kMultiEventChanged)
            multi->UnRegisterMultiDeviceCallback(&removed);
        return 0;
    };
    RaiseList({Product("A1010", 3)});
    ASSERT_EQ(subscriber.Count(1), 1);
    EXPECT_EQ(removed.Count(1), 0);
}

TEST_F(MultiTest, ASubscriberAddedDuringAPassIsCalledInThatPass)
{
    RaiseList({Product("A1010", 3)});
    MultiSubscriber added;
    subscriber.answer = [&](int) {
        multi->RegisterMultiDeviceCallback(&added);
        return 0;
    };
    RaiseList({Product("K7070", 5)});
    EXPECT_EQ(added.Count(0), 1);
    EXPECT_EQ(added.Count(1), 1);
    EXPECT_EQ(Access::Subscribers(*impl), 2u);
}

TEST_F(MultiTest, ASubscriberRemovedAndAddedAgainGoesToTheEnd)
{
    RaiseList({Product("A1010", 3)});
    MultiSubscriber second;
    multi->RegisterMultiDeviceCallback(&second);
    int calls = 0;
    subscriber.answer = [&](int event) {
        if (event == testsupport::boundary::kMultiEventBeforeApply && ++calls == 1) {
            multi->UnRegisterMultiDeviceCallback(&subscriber);
            multi->RegisterMultiDeviceCallback(&subscriber);
        }
        return 0;
    };
    RaiseList({Product("K7070", 5)});
    // Registered again after "second": the walk reaches it once more.
    EXPECT_EQ(subscriber.Count(0), 2);
    EXPECT_EQ(second.Count(0), 1);
}

// Another thread's removal waits until the call it overlaps has returned, so
// the host may free the subscriber as soon as the removal returns.
TEST_F(MultiTest, ARemovalWaitsForTheCallUnderWay)
{
    RaiseList({Product("A1010", 3)}); // the first list asks nobody
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> removalReturned{false};
    std::atomic<bool> returnedDuringCall{false};
    subscriber.answer = [&](int event) {
        if (event == testsupport::boundary::kMultiEventBeforeApply) {
            entered.set_value();
            released.wait();
            returnedDuringCall = removalReturned.load();
        }
        return 0;
    };
    std::vector<PRODUCT_INFO> products{Product("K7070", 5)};
    PRODUCT_LIST list{1, products.data()};
    std::thread raiser([&] { fake.Raise(EVT_DEVICE_LIST, &list); });
    entered.get_future().wait();
    std::thread remover([&] {
        multi->UnRegisterMultiDeviceCallback(&subscriber);
        removalReturned = true;
    });
    // The entry goes at once; the removal itself must not return while the
    // call runs (a removal that does not wait returns right after this).
    EXPECT_TRUE(WaitUntil([&] { return Access::Subscribers(*impl) == 0; }));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (!removalReturned && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(removalReturned);
    release.set_value();
    remover.join();
    raiser.join();
    Settle();
    EXPECT_TRUE(removalReturned);
    EXPECT_FALSE(returnedDuringCall);
    EXPECT_EQ(subscriber.Count(1), 1); // the change notice of the first list only
}

namespace {

class ThrowingNotifyService : public testsupport::FakeNotifyService {
public:
    bool Notify(const char*, int, intptr_t, intptr_t) override { throw std::runtime_error("notify"); }
};

// A host whose notify service throws from Notify, or whose lookup of it throws.
class NotifyFailingHost : public testsupport::FakeHost {
public:
    bool QueryPluginInterface(const char* pluginId, int number, IBaseInterface** out) override
    {
        if (std::strcmp(pluginId, testsupport::boundary::kNotifyServiceId) == 0 &&
            number == testsupport::boundary::kNotifyServiceNumber) {
            if (lookupThrows)
                throw std::runtime_error("lookup");
            throwing.AddRef();
            *out = &throwing;
            return true;
        }
        return FakeHost::QueryPluginInterface(pluginId, number, out);
    }
    ThrowingNotifyService throwing;
    bool lookupThrows = false;
};

} // namespace

TEST(MultiNotify, AThrowingChoiceNoticeFailsTheDeviceList)
{
    platform::ScopedVirtualClock clock;
    FakeInstallDir dir(false);
    dir.WriteFile("userdata/.keep", "");
    NotifyFailingHost host;
    CDeviceMgrImpl deviceMgr;
    CMultiDeviceMgrImpl mgr(&deviceMgr);
    mgr.SetHost(&host);
    CDeviceInfo list;
    list.AddDevice("A", 3, 0);
    list.AddDevice("B", 4, 0);
    // No local file: the choice is the user's, and Notify throws.
    EXPECT_FALSE(mgr.OnDeviceInitializeEvent(NOTIFY_DEVICE_LIST, reinterpret_cast<intptr_t>(&list)));
    EXPECT_FALSE(Access::DeviceListReady(mgr));
    EXPECT_EQ(host.throwing.Acquired(), 1);
    EXPECT_EQ(host.throwing.Released(), 1); // the reference goes back on the way out

    // A lookup that throws counts as a missing service.
    host.lookupThrows = true;
    EXPECT_TRUE(mgr.OnDeviceInitializeEvent(NOTIFY_DEVICE_LIST, reinterpret_cast<intptr_t>(&list)));
    EXPECT_TRUE(Access::DeviceListReady(mgr));
}

// A device list's apply is under way when the user picks another device,
// which a subscriber then refuses: the list's device is switched to, and the
// setting and the file describe it.
TEST_F(MultiTest, ARefusedUserChoiceDuringAListLeavesTheListsDeviceRecorded)
{
    dir.WriteFile(kLocalFile, kHead + Item("a", "A", 3, true) + Item("b", "B", 4, false) + kTail);
    RaiseList({Product("A", 3), Product("B", 4)});
    ASSERT_EQ(Activated().back(), "A");
    std::atomic<int> calls{0};
    subscriber.answer = [&](int event) {
        if (event != testsupport::boundary::kMultiEventBeforeApply)
            return 0;
        if (++calls == 1) {
            // The list's pass: the user's choice runs, and is refused, meanwhile.
            std::thread user([this] { multi->SetCurrentDevice("B", "Op X", 4); });
            user.join();
            return 0;
        }
        return testsupport::boundary::kMultiAnswerRefuse;
    };
    dir.WriteFile(kLocalFile, kHead + Item("a", "A", 3, true) + Item("b", "B", 4, false) + kTail);
    host.log.Clear();
    RaiseList({Product("A", 3), Product("B", 4)});
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(NotifyCodes(), std::vector<int>{testsupport::boundary::kNotifyCodeDeviceRefused});
    EXPECT_EQ(Activated().back(), "A");
    EXPECT_EQ(Setting(), L"a"); // the file's name, lower-cased
    EXPECT_EQ(LocalFile(), kHead + Item("a", "A", 3, true) + Item("b", "B", 4, false) + kTail);
    EXPECT_EQ(Access::DeviceName(*impl), "a");
    EXPECT_EQ(Access::Port(*impl), 3);
    EXPECT_EQ(LogCount(2, kSaveLine), 1);
}

// The user's choice is agreed to while a device list's apply is under way
// and waits for the device manager: the list leaves the switch to it, and
// what is recorded is the user's device, switched to last.
TEST_F(MultiTest, AnAgreedUserChoiceDuringAListIsTheOneRecorded)
{
    dir.WriteFile(kLocalFile, kHead + Item("a", "A", 3, true) + Item("b", "B", 4, false) + kTail);
    RaiseList({Product("A", 3), Product("B", 4)});
    ASSERT_EQ(Activated().back(), "A");
    std::thread user;
    std::atomic<int> calls{0};
    subscriber.answer = [&](int event) {
        if (event == testsupport::boundary::kMultiEventBeforeApply && ++calls == 1) {
            user = std::thread([this] { multi->SetCurrentDevice("B", "Op X", 4); });
            // Agreed and waiting for the device manager, which this thread holds.
            EXPECT_TRUE(WaitUntil([this] { return Access::UserApplies(*impl) > 0; }));
        }
        return 0;
    };
    host.log.Clear();
    RaiseList({Product("A", 3), Product("B", 4)});
    user.join();
    Settle();
    EXPECT_EQ(Activated().back(), "B");
    EXPECT_EQ(Setting(), L"B");
    EXPECT_EQ(LocalFile(), kHead + Item("a", "A", 3, false) + Item("b", "B", 4, true) + kTail);
    EXPECT_EQ(Access::DeviceName(*impl), "B");
    EXPECT_EQ(Access::Port(*impl), 4);
    EXPECT_EQ(Access::UserApplies(*impl), 0);
    EXPECT_EQ(LogCount(2, kSaveLine), 1); // only the save that ran is logged
}
