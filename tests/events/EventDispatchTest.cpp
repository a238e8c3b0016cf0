// Device event dispatch: the ready gate, the codes that change state, the
// subscriber lists and malformed event data.
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "DeviceMgrHarness.h"

using harness::Access;
using harness::Harness;

namespace {

// Every code that the dispatcher passes on only once the device is ready.
std::vector<int> GatedCodes()
{
    std::vector<int> codes;
    for (int c = 20001; c <= 20014; ++c)
        codes.push_back(c);
    // With the 14 codes of the loop this makes 35. The gaps are deliberate: 20405, 20406 and 20504
    // are unknown to the dispatcher, while 20507, 20509 and 20510 have rules of their own, tested
    // below.
    codes.insert(codes.end(), {20201, 20301, 20401, 20402, 20403, 20404, 20407, 20408, 20501, 20502, 20503,
                               20505, 20506, 20508, 20511, 20512, 20513, 20514, 20515, 20516, 20517});
    return codes;
}

// Registers and removes a subscriber (churn) round after round while another
// thread fans out without pause. Each round waits for one more fan-out, so
// that every change of the list is followed by a walk on the other thread;
// the walk synchronises with the change only through the list's lock, which
// ThreadSanitizer checks. The fan-outs stop at a bound of their own.
void ChurnDuringFanOut(const std::function<void()>& fanOut, const std::function<void()>& churn)
{
    constexpr int kRounds = 200;
    constexpr int kMaxFanOuts = 50000;
    std::atomic<bool> stop{false};
    std::atomic<int> fanOuts{0};
    std::thread fanner([&] {
        while (!stop.load() && fanOuts.load() < kMaxFanOuts) {
            fanOut();
            ++fanOuts;
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        const int seen = fanOuts.load();
        while (fanOuts.load() == seen && seen < kMaxFanOuts)
            std::this_thread::yield();
        churn();
    }
    stop = true;
    fanner.join();
}

// Tests begin with the gate closed. Those that need it open set the ready flag directly instead of
// running the completion, so no completion notices get into h.init.
class EventDispatch : public ::testing::Test {
protected:
    Harness h;
};

} // namespace

TEST_F(EventDispatch, GatedCodesReachNobodyBeforeCompletionAndEveryoneAfter)
{
    // Events held back are dropped, not queued: after the gate opens, the recorder holds exactly
    // the codes of the second round.
    for (int code : GatedCodes())
        EXPECT_TRUE(h.fake.Raise(code, nullptr)) << code;
    EXPECT_TRUE(h.events.Codes().empty());

    Access::SetReady(*h.mgr, true);
    int data = 7;
    for (int code : GatedCodes())
        EXPECT_TRUE(h.fake.Raise(code, &data)) << code;
    EXPECT_EQ(h.events.Codes(), GatedCodes());
    for (const harness::Event& e : h.events.Events())
        EXPECT_EQ(e.data, &data) << "data is passed on unchanged";
}

TEST_F(EventDispatch, DeviceArrivedPassesTheGate)
{
    // The ready flag was never set here, so delivery shows that 20101 does not depend on it.
    EXPECT_TRUE(h.fake.Raise(20101, nullptr));
    EXPECT_EQ(h.events.Codes(), std::vector<int>{20101});
}

TEST_F(EventDispatch, UnknownCodeIsPassedOnWhenReadyAndAnsweredFalse)
{
    // The gate applies to unknown codes too, but unlike a known code that is held back, they are
    // answered false.
    EXPECT_FALSE(h.fake.Raise(20404 + 1, nullptr)); // 20405 stands in no row
    EXPECT_TRUE(h.events.Codes().empty());
    EXPECT_TRUE(h.Logged("unknow event type"));
    EXPECT_EQ(h.LoggedLevel("unknow event type"), 3);

    Access::SetReady(*h.mgr, true);
    // Mostly neighbours of known codes, such as 20000 and 20015 on either side of 20001 to 20014,
    // to catch a range that is one too wide.
    for (int code : {0, -1, 20000, 20015, 20100, 20108, 20405, 20406, 20504, 20518, 99999})
        EXPECT_FALSE(h.fake.Raise(code, nullptr)) << code;
    EXPECT_EQ(h.events.Codes(),
              (std::vector<int>{0, -1, 20000, 20015, 20100, 20108, 20405, 20406, 20504, 20518, 99999}));
}

TEST_F(EventDispatch, InitCompleteFromTheModuleIsIgnored)
{
    Access::SetReady(*h.mgr, true);
    // Subscribers get 20509 from the manager's own completion. The same code from the module is
    // answered true and dropped, even with the gate open.
    EXPECT_TRUE(h.fake.Raise(20509, nullptr));
    EXPECT_TRUE(h.events.Codes().empty());
}

TEST_F(EventDispatch, SwitchArrivesAsRejectAndClosesTheGate)
{
    Access::SetReady(*h.mgr, true);
    Access::SetDevicePresent(*h.mgr, true);
    int data = 3;
    // Sent as 20105, received as 20102 with the same data pointer.
    EXPECT_TRUE(h.fake.Raise(20105, &data));
    ASSERT_EQ(h.events.Codes(), std::vector<int>{20102});
    EXPECT_EQ(h.events.Events()[0].data, &data);
    EXPECT_FALSE(Access::Ready(*h.mgr));
    EXPECT_TRUE(Access::DevicePresent(*h.mgr)) << "a switch is not a removal";
    EXPECT_TRUE(h.Logged("DEVICE SWITCH!"));
    // Waiting first gives the check below its meaning: a thread started by mistake would have
    // raised its notices by now.
    EXPECT_TRUE(h.WaitIdle());
    EXPECT_TRUE(h.init.Codes().empty()) << "no device-event thread for a switch";
}

struct RejectCase {
    int code;
    std::vector<int> notices; // raised by the device-event thread
};

// Lets GoogleTest print a failing parameter by its code instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const RejectCase& c)
{
    return os << "{code " << c.code << "}";
}

class RejectCodes : public ::testing::TestWithParam<RejectCase> {};

// Builds its own Harness, because the parameterised fixture has none. The four flags are set
// first, so that finding them false afterwards proves that the event cleared them.
TEST_P(RejectCodes, ClearTheDeviceAndStartTheDeviceEventThread)
{
    Harness h;
    Access::SetReady(*h.mgr, true);
    Access::SetDevicePresent(*h.mgr, true);
    Access::SetPinPending(*h.mgr, true);
    Access::SetInitializing(*h.mgr, true);
    EXPECT_TRUE(h.fake.Raise(GetParam().code, nullptr));
    // The event reaches the subscribers although the same call clears the ready flag.
    EXPECT_EQ(h.events.Codes(), std::vector<int>{GetParam().code});
    EXPECT_FALSE(Access::Ready(*h.mgr));
    EXPECT_FALSE(Access::DevicePresent(*h.mgr));
    EXPECT_FALSE(Access::PinPending(*h.mgr));
    EXPECT_FALSE(Access::Initializing(*h.mgr));
    EXPECT_TRUE(h.Logged("DEVICE REJECT!"));
    ASSERT_TRUE(h.WaitIdle());
    // For 20106 the list is empty: its thread raises no notice, while 20102 and 20510 give 18 and
    // then 16.
    EXPECT_EQ(h.init.Codes(), GetParam().notices);
}

INSTANTIATE_TEST_SUITE_P(All, RejectCodes,
                         ::testing::Values(RejectCase{20102, {18, 16}}, RejectCase{20510, {18, 16}},
                                           RejectCase{20106, {}}),
                         [](const ::testing::TestParamInfo<RejectCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, which gives for example Code20102.
                             return "Code" + std::to_string(info.param.code);
                         });

TEST_F(EventDispatch, RejectPausesOneSecondBetweenItsNotices)
{
    std::vector<int64_t> times;
    // Runs on the device-event thread; the vector needs no lock because the test reads it after
    // WaitIdle.
    h.init.onNotice = [&](int, intptr_t) { times.push_back(platform::NowMs()); };
    h.fake.Raise(20102, nullptr);
    ASSERT_TRUE(h.WaitIdle());
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1] - times[0], 1000);
}

TEST_F(EventDispatch, NoSimStateStartsTheThreadOnceAndIsPassedOnWhenReady)
{
    Access::SetReady(*h.mgr, true);
    h.mgr->m_nSimState.store(1);
    int none = 255;
    // The first 255 changes the state from 1 and starts the thread, which raises notice 2. The
    // second finds 255 already there and starts nothing, but both are passed on.
    EXPECT_TRUE(h.fake.Raise(20507, &none));
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_TRUE(h.fake.Raise(20507, &none));
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_EQ(h.init.Codes(), std::vector<int>{2});
    EXPECT_EQ(h.mgr->m_nSimState.load(), 255);
    EXPECT_EQ(h.events.Count(20507), 2);

    int present = 1;
    // Any open gate passes the event on, so the count goes from 2 to 3, yet a value of 1 does not
    // overwrite the stored 255.
    EXPECT_TRUE(h.fake.Raise(20507, &present));
    EXPECT_EQ(h.events.Count(20507), 3);
    EXPECT_EQ(h.mgr->m_nSimState.load(), 255) << "only the no-SIM state is taken over";
}

TEST_F(EventDispatch, NoSimStateBeforeCompletionChangesStateButIsHeldBack)
{
    h.mgr->m_nSimState.store(1);
    int none = 255;
    EXPECT_TRUE(h.fake.Raise(20507, &none));
    ASSERT_TRUE(h.WaitIdle());
    // The state change and its thread do not wait for the ready flag; the gate stops only the
    // delivery to device subscribers.
    EXPECT_EQ(h.init.Codes(), std::vector<int>{2});
    EXPECT_TRUE(h.events.Codes().empty());
}

TEST_F(EventDispatch, SimStateWithoutDataChangesNothing)
{
    Access::SetReady(*h.mgr, true);
    h.mgr->m_nSimState.store(1);
    // This code needs its data to decide, so null is answered false and not passed on, unlike the
    // gated codes, which take null.
    EXPECT_FALSE(h.fake.Raise(20507, nullptr));
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_TRUE(h.events.Codes().empty());
    EXPECT_TRUE(h.init.Codes().empty());
    EXPECT_EQ(h.mgr->m_nSimState.load(), 1);
}

TEST_F(EventDispatch, NothingIsDeliveredOnceDestructionHasBegun)
{
    // Ready is set so that the exiting flag alone can be what holds the events back.
    Access::SetReady(*h.mgr, true);
    Access::SetExiting(*h.mgr, true);
    // The exiting flag is looked at before the code: the unknown 29999 and 20507 without data
    // would otherwise be answered false.
    for (int code : {20001, 20101, 20102, 20105, 20107, 20507, 29999})
        EXPECT_TRUE(h.fake.Raise(code, nullptr)) << code;
    Access::SetExiting(*h.mgr, true);
    // These two calls enter the delivery functions directly, without the module's event path, so
    // each of them has to respect the flag itself.
    h.mgr->DevInitEvent(16, 0);
    h.mgr->EventCallback(20509, nullptr);
    EXPECT_TRUE(h.WaitIdle());
    EXPECT_TRUE(h.events.Codes().empty());
    EXPECT_TRUE(h.init.Codes().empty());
}

TEST(EventDispatchDestruction, EventsRaisedWhileTheManagerShutsDownReachNobody)
{
    Harness h("gprs_detach=y\nimsi_detach=y\n");
    Access::SetReady(*h.mgr, true);
    // Three answers are expected, two from the GPRS detach and one from the IMSI detach; a detach
    // that was not called would leave the vector too short.
    std::vector<bool> answers;
    // The module reports while it is told to detach, during the destructor.
    h.fake.command.gprsDetach = [&](int, int*) {
        answers.push_back(h.fake.Raise(20001, nullptr));
        answers.push_back(h.fake.Raise(20101, nullptr));
        return true;
    };
    h.fake.command.imsiDetach = [&](int*) {
        answers.push_back(h.fake.Raise(20102, nullptr));
        return true;
    };
    // Destroyed explicitly, so that the recorders in h can still be read once the manager is gone.
    h.Destroy();
    EXPECT_EQ(answers, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(h.events.Codes().empty());
    EXPECT_TRUE(h.init.Codes().empty());
}

// A modem event whose walk is under way when destruction begins: the
// destructor waits for the walk (on the virtual clock) before it goes on.
TEST(EventDispatchDestruction, WaitsForAWalkOfTheModemsEventsUnderWay)
{
    Harness h;
    Access::SetReady(*h.mgr, true);
    std::atomic<bool> inWalk{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyedDuringWalk{true};
    struct Holding : IDeviceMgrEvent {
        std::function<void()> onEvent;
        bool OnDeviceMgrEvent(int, void*) override
        {
            onEvent();
            return true;
        }
    } holding;
    holding.onEvent = [&] {
        const int64_t startMs = platform::NowMs();
        inWalk.store(true);
        // Held until the destructor has waited 100 virtual ms (or, if it does
        // not wait at all, for 10 real seconds).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (platform::NowMs() < startMs + 100 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        destroyedDuringWalk.store(destroyed.load());
    };
    h.mgr->UnRegisterDeviceCallback(&h.events);
    h.mgr->RegisterDeviceCallback(&holding);
    std::thread raiser([&] { h.fake.Raise(20001, nullptr); });
    while (!inWalk.load())
        std::this_thread::yield();
    const int64_t sleptBefore = h.clock.Clock().SleptMs();
    h.mgr.reset();
    destroyed.store(true);
    raiser.join();
    EXPECT_FALSE(destroyedDuringWalk.load());
    EXPECT_LT(h.clock.Clock().SleptMs() - sleptBefore, 5000) << "the wait ran out";
}

// Subscriber lists.

TEST_F(EventDispatch, SubscribersAreCalledInOrderOfRegistration)
{
    std::vector<int> order;
    harness::EventRecorder a, b;
    a.onEvent = [&](int, void*) { order.push_back(1); };
    b.onEvent = [&](int, void*) { order.push_back(2); };
    h.mgr->RegisterDeviceCallback(&a);
    h.mgr->RegisterDeviceCallback(&b);
    h.mgr->RegisterDeviceCallback(nullptr);
    h.fake.Raise(20101, nullptr);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // Three are h.events, which the harness has registered, plus a and b.
    EXPECT_EQ(Access::DeviceSubscriberCount(*h.mgr), 3u) << "null is not registered";
}

TEST_F(EventDispatch, TwiceRegisteredReceivesTwiceAndIsRemovedEntirely)
{
    harness::EventRecorder a;
    h.mgr->RegisterDeviceCallback(&a);
    h.mgr->RegisterDeviceCallback(&a);
    // Each registration is an entry of its own, so one event calls a twice.
    h.fake.Raise(20101, nullptr);
    EXPECT_EQ(a.Count(20101), 2);
    // One call removes both entries: a stays at 2, while h.events goes on to its second event.
    h.mgr->UnRegisterDeviceCallback(&a);
    h.mgr->UnRegisterDeviceCallback(nullptr);
    h.fake.Raise(20101, nullptr);
    EXPECT_EQ(a.Count(20101), 2);
    EXPECT_EQ(h.events.Count(20101), 2);
}

TEST_F(EventDispatch, ThrowingSubscriberStopsThatEventOnly)
{
    struct Thrower : IDeviceMgrEvent {
        bool OnDeviceMgrEvent(int code, void*) override
        {
            // Throws for 20101 alone, so that the 20102 sent later can get past this subscriber to
            // the next.
            if (code == 20101)
                throw std::runtime_error("subscriber failure");
            return true;
        }
    } thrower;
    harness::EventRecorder after;
    h.mgr->RegisterDeviceCallback(&thrower);
    h.mgr->RegisterDeviceCallback(&after);
    // The walk goes h.events, thrower, after. The exception is caught within the dispatch, so the
    // module still gets true, but the walk does not resume.
    EXPECT_TRUE(h.fake.Raise(20101, nullptr));
    EXPECT_EQ(h.events.Count(20101), 1) << "registered before the thrower";
    EXPECT_EQ(after.Count(20101), 0);
    EXPECT_TRUE(h.Logged("EventCallback exception!"));
    EXPECT_EQ(h.LoggedLevel("EventCallback exception!"), 2);

    h.fake.Raise(20102, nullptr);
    EXPECT_EQ(after.Count(20102), 1) << "later events still arrive";
}

TEST_F(EventDispatch, SubscriberMayRegisterAnotherDuringTheWalk)
{
    harness::EventRecorder late;
    h.events.onEvent = [&](int code, void*) {
        // A count of 1 means that h.events is still alone, so late is registered once.
        if (code == 20101 && late.Count(20101) == 0 && Access::DeviceSubscriberCount(*h.mgr) == 1)
            h.mgr->RegisterDeviceCallback(&late);
    };
    h.fake.Raise(20101, nullptr);
    EXPECT_EQ(late.Count(20101), 1) << "the new entry is reached by the same walk";
}

TEST_F(EventDispatch, SubscriberUnregisteringDuringTheWalkIsSafe)
{
    harness::EventRecorder second;
    h.mgr->RegisterDeviceCallback(&second);
    h.events.onEvent = [&](int, void*) {
        // The callback removes itself and the entry after it while the walk stands on its own
        // entry, so the walk must cope with both changes.
        h.mgr->UnRegisterDeviceCallback(&h.events);
        h.mgr->UnRegisterDeviceCallback(&second);
    };
    h.fake.Raise(20101, nullptr);
    EXPECT_EQ(h.events.Count(20101), 1);
    EXPECT_EQ(second.Count(20101), 0) << "removed before its turn";
    EXPECT_EQ(Access::DeviceSubscriberCount(*h.mgr), 0u) << "the list is compacted after the walk";
    h.fake.Raise(20101, nullptr);
    EXPECT_EQ(h.events.Count(20101), 1);
}

TEST_F(EventDispatch, SubscribersComeAndGoWhileEventsAreDispatched)
{
    h.mgr->UnRegisterDeviceCallback(&h.events); // the walks record nothing
    harness::EventRecorder guest;
    ChurnDuringFanOut([&] { h.fake.Raise(20101, nullptr); },
                      [&] {
                          h.mgr->RegisterDeviceCallback(&guest);
                          h.mgr->UnRegisterDeviceCallback(&guest);
                      });
    EXPECT_EQ(Access::DeviceSubscriberCount(*h.mgr), 0u);
}

TEST_F(EventDispatch, InitSubscribersComeAndGoWhileNoticesAreRaised)
{
    h.mgr->UnRegisterInitCallback(&h.init);
    harness::InitRecorder guest;
    ChurnDuringFanOut([&] { h.mgr->DevInitEvent(16, 0); },
                      [&] {
                          h.mgr->RegisterInitCallback(&guest);
                          h.mgr->UnRegisterInitCallback(&guest);
                      });
    h.mgr->DevInitEvent(0, 0);
    EXPECT_EQ(guest.Count(0), 0) << "removed for good";
}

TEST_F(EventDispatch, InitSubscriberOperations)
{
    harness::InitRecorder other;
    // Init registration reports its result: null is refused, while removing a pointer that is no
    // longer listed still succeeds.
    EXPECT_FALSE(h.mgr->RegisterInitCallback(nullptr));
    EXPECT_FALSE(h.mgr->UnRegisterInitCallback(nullptr));
    EXPECT_TRUE(h.mgr->RegisterInitCallback(&other));
    h.mgr->DevInitEvent(16, 0);
    EXPECT_EQ(other.Codes(), std::vector<int>{16});
    EXPECT_TRUE(h.mgr->UnRegisterInitCallback(&other));
    EXPECT_TRUE(h.mgr->UnRegisterInitCallback(&other)) << "an unknown pointer changes nothing";
    h.mgr->DevInitEvent(16, 0);
    EXPECT_EQ(other.Codes(), std::vector<int>{16});
    EXPECT_EQ(h.init.Codes(), (std::vector<int>{16, 16}));
}

TEST_F(EventDispatch, InitSubscriberRemovedDuringANoticeIsSkipped)
{
    harness::InitRecorder second;
    h.mgr->RegisterInitCallback(&second);
    h.init.onNotice = [&](int, intptr_t) { h.mgr->UnRegisterInitCallback(&second); };
    h.mgr->DevInitEvent(16, 0);
    EXPECT_EQ(h.init.Codes(), std::vector<int>{16});
    EXPECT_TRUE(second.Codes().empty()) << "removed before its turn";
    h.mgr->DevInitEvent(0, 0);
    EXPECT_EQ(h.init.Codes(), (std::vector<int>{16, 0}));
    EXPECT_TRUE(second.Codes().empty()) << "and stays removed";
}

TEST_F(EventDispatch, InitSubscriberExceptionReachesTheCallerAndReleasesTheLock)
{
    struct Thrower : IDeviceInitializeEvent {
        bool OnDeviceInitializeEvent(int, intptr_t) override { throw std::runtime_error("init subscriber"); }
    } thrower;
    h.mgr->RegisterInitCallback(&thrower);
    // DevInitEvent lets the exception through, unlike the device event path, which catches and
    // logs it. Its callers have to expect this; the worker threads do their own catching.
    EXPECT_THROW(h.mgr->DevInitEvent(0, 0), std::runtime_error);
    h.mgr->UnRegisterInitCallback(&thrower);
    // The lock is free again for another thread.
    std::thread other([&] { h.mgr->DevInitEvent(16, 0); });
    // If the exception had left the lock held, the other thread would block and this join would
    // not return.
    other.join();
    EXPECT_EQ(h.init.Codes(), (std::vector<int>{0, 16}));
    EXPECT_TRUE(h.Logged("To Call OnDeviceInitializeEvent: enNotify = 16"));
}

// Malformed device lists and records.

TEST_F(EventDispatch, DeviceListWithNegativeCountActsAsEmpty)
{
    Access::SetReady(*h.mgr, true);
    Access::SetDevicePresent(*h.mgr, true);
    PRODUCT_INFO record = harness::Product("x", 1);
    // The record pointer is valid, so the negative count alone decides: it is taken as 0, the
    // record is not read, and notice 12 reports an empty list.
    PRODUCT_LIST list{-5, &record};
    EXPECT_TRUE(h.fake.Raise(20107, &list));
    EXPECT_FALSE(Access::Ready(*h.mgr));
    EXPECT_FALSE(Access::DevicePresent(*h.mgr));
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_EQ(h.init.Count(12), 1);
    EXPECT_EQ(h.init.LastListCount(), 0);
    EXPECT_TRUE(h.events.Codes().empty()) << "the list itself is not passed on";
    EXPECT_TRUE(h.Logged("to start thread: DeviceChang"));
}

TEST_F(EventDispatch, DeviceListWithoutDataChangesNothing)
{
    Access::SetReady(*h.mgr, true);
    Access::SetDevicePresent(*h.mgr, true);
    EXPECT_FALSE(h.fake.Raise(20107, nullptr));
    // A count of 2 without records is refused just like null data: the answer is false, both flags
    // stay and no notice 12 follows.
    PRODUCT_LIST noRecords{2, nullptr};
    EXPECT_FALSE(h.fake.Raise(20107, &noRecords));
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_TRUE(Access::Ready(*h.mgr));
    EXPECT_TRUE(Access::DevicePresent(*h.mgr));
    EXPECT_EQ(h.init.Count(12), 0);
}

TEST_F(EventDispatch, UnterminatedDeviceIdIsReadUpTo127Characters)
{
    std::vector<PRODUCT_INFO> records(1);
    // Fills the whole field, leaving no terminating zero, so the reader has to stop at its own
    // limit.
    std::memset(records[0].szDeviceId, 'a', sizeof records[0].szDeviceId);
    records[0].iPort = 4;
    records[0].iExtra = 9;
    EXPECT_TRUE(h.RaiseList(records));
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_EQ(h.init.LastListCount(), 1);
    EXPECT_EQ(h.init.FirstId(), std::string(127, 'a'));
}

TEST_F(EventDispatch, DeviceListRecordsAreCopiedSoTheSenderKeepsThem)
{
    // The records go out of scope as soon as the event returns.
    EXPECT_TRUE(h.RaiseList({harness::Product("first", 3), harness::Product("second", 5)}));
    ASSERT_TRUE(h.WaitIdle());
    // The worker reports the list after the sender's vector is gone, so these values can come only
    // from a copy.
    EXPECT_EQ(h.init.LastListCount(), 2);
    EXPECT_EQ(h.init.FirstId(), "first");
    EXPECT_TRUE(Access::Ready(*h.mgr) == false);
}

TEST_F(EventDispatch, OnDeviceEventLogsItsEntry)
{
    h.fake.Raise(20001, nullptr);
    // The entry is logged even though the closed gate holds the event back.
    EXPECT_EQ(h.LoggedLevel("OnDeviceEvent enter"), 4);
}
