// Device lists (DeviceChang) and the choice of a device (SwitchToDevice).
#include <atomic>
#include <stdexcept>
#include <thread>

#include "ArrivalFixture.h"

using namespace arrivaltest;

namespace {

class DeviceList : public ArrivalTest {};

// Data of notice 12 is the record itself, as IDeviceInfo.
intptr_t RecordWord(CDeviceMgrImpl& m)
{
    // The cast to the interface comes first because a base pointer may differ from the object's
    // address. Whoever reads the word must turn it back into IDeviceInfo before going down to
    // CDeviceInfo.
    return reinterpret_cast<intptr_t>(static_cast<IDeviceInfo*>(&Access::DeviceInfo(m)));
}

} // namespace

TEST_F(DeviceList, FirstListEmptyTellsThereIsNoDevice)
{
    // As the first list of the process, an empty one raises three notices: device gone, phase end,
    // then the list itself.
    Chang({});
    std::vector<testsupport::Notice> got = notices.Notices();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, NOTIFY_DEVICE_GONE);
    EXPECT_EQ(got[1].code, NOTIFY_PHASE_END);
    // The two seconds pass on the virtual clock, so the exact difference can be compared.
    EXPECT_EQ(got[1].atMs - got[0].atMs, 2000);
    EXPECT_EQ(got[2].code, NOTIFY_DEVICE_LIST);
    EXPECT_EQ(got[2].data, RecordWord(*mgr));
    EXPECT_EQ(Access::DeviceInfo(*mgr).GetCount(), 0);

    // A second empty list raises only the list notice.
    Chang({});
    EXPECT_EQ(notices.Codes(),
              (std::vector<int>{NOTIFY_DEVICE_GONE, NOTIFY_PHASE_END, NOTIFY_DEVICE_LIST, NOTIFY_DEVICE_LIST}));
}

TEST_F(DeviceList, EmptyListAfterAFirstListRaisesOnlyTheListNotice)
{
    // A first list with one device raises neither the gone nor the phase-end notice, yet it uses
    // up the "first list" state. The empty list after it therefore no longer tells that the device
    // is gone.
    Chang({Product("A", 3)});
    Chang({});
    EXPECT_EQ(notices.Codes(), (std::vector<int>{NOTIFY_DEVICE_LIST, NOTIFY_DEVICE_LIST}));
    EXPECT_EQ(Access::DeviceInfo(*mgr).GetCount(), 0);
}

TEST_F(DeviceList, FirstListOfTwoLeavesTheChoiceToTheUserOnce)
{
    // With two devices and none in service the phase end comes before the list notice. It is
    // raised once: neither the same list again nor a longer one of three repeats it.
    Chang({Product("A", 3), Product("B", 4)});
    EXPECT_EQ(notices.Codes(), (std::vector<int>{NOTIFY_PHASE_END, NOTIFY_DEVICE_LIST}));
    Chang({Product("A", 3), Product("B", 4)});
    Chang({Product("C", 5), Product("D", 6), Product("E", 7)});
    EXPECT_EQ(notices.Codes(),
              (std::vector<int>{NOTIFY_PHASE_END, NOTIFY_DEVICE_LIST, NOTIFY_DEVICE_LIST, NOTIFY_DEVICE_LIST}));
}

TEST_F(DeviceList, ListOfTwoDuringAnInitialisationDefersTheChoiceNotice)
{
    // The flag is set by hand, with no initialisation thread behind it, so the test decides
    // exactly when the initialisation counts as over.
    Access::SetInitializing(*mgr, true);
    Chang({Product("A", 3), Product("B", 4)});
    EXPECT_EQ(notices.Codes(), std::vector<int>{NOTIFY_DEVICE_LIST});
    // The choice flag is still clear: the next list of two, with no device in
    // service, raises it.
    Access::SetInitializing(*mgr, false);
    Chang({Product("A", 3), Product("B", 4)});
    EXPECT_EQ(notices.Codes(), (std::vector<int>{NOTIFY_DEVICE_LIST, NOTIFY_PHASE_END, NOTIFY_DEVICE_LIST}));
}

TEST_F(DeviceList, ArrivalStateOutlivesTheDeviceManager)
{
    Chang({Product("A", 3), Product("B", 4)});
    mgr.reset();
    mgr = std::make_unique<CDeviceMgrImpl>();
    mgr->SetHost(&host);
    NoticeRecorder second;
    mgr->RegisterInitCallback(&second);
    // The new manager has seen no list and its subscriber no notice, yet both lists raise the list
    // notice alone: the first-list and choice states were used up under the manager before.
    Chang({});
    Chang({Product("A", 3), Product("B", 4)});
    EXPECT_EQ(second.Codes(), (std::vector<int>{NOTIFY_DEVICE_LIST, NOTIFY_DEVICE_LIST}));
}

TEST_F(DeviceList, RecordHoldsTheListInOrder)
{
    // Ports 3, 1, 3 and the repeated "first" show that entries are neither sorted nor merged. The
    // next list replaces the record instead of adding to it.
    Chang({Product("first", 3, 30), Product("second", 1, -1), Product("first", 3, 31)});
    EXPECT_EQ(Entries(Access::DeviceInfo(*mgr)),
              (std::vector<DeviceEntry>{{"first", 3, 30}, {"second", 1, -1}, {"first", 3, 31}}));
    Chang({Product("other", 9, 0)});
    EXPECT_EQ(Entries(Access::DeviceInfo(*mgr)), (std::vector<DeviceEntry>{{"other", 9, 0}}));
}

TEST_F(DeviceList, IdWithoutTerminatorIsReadUpTo127Characters)
{
    PRODUCT_INFO p{};
    // Every byte of the id is filled, so there is no terminator to stop at and the reader has to
    // stop by length, after 127 characters.
    std::memset(p.szDeviceId, 'x', sizeof(p.szDeviceId));
    p.iPort = 2;
    Chang({p});
    std::vector<DeviceEntry> got = Entries(Access::DeviceInfo(*mgr));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, std::string(127, 'x'));
}

TEST_F(DeviceList, TheListNoticeRunsWithTheRecordFilled)
{
    std::vector<DeviceEntry> seen;
    notices.onNotice = [&](int code, intptr_t data) {
        // The entries are copied inside the callback. Reading them after the call would not show
        // whether the record was filled before the notice or after it. The casts undo those of
        // RecordWord in reverse order.
        if (code == NOTIFY_DEVICE_LIST)
            seen = Entries(*static_cast<CDeviceInfo*>(reinterpret_cast<IDeviceInfo*>(data)));
        return true;
    };
    Chang({Product("A", 3, 1)});
    EXPECT_EQ(seen, (std::vector<DeviceEntry>{{"A", 3, 1}}));
}

TEST_F(DeviceList, NullListIsHandledAsEmpty)
{
    // Gives the same three notices as a first list that is empty, so a null also counts as the
    // first list.
    Access::DeviceChang(*mgr, nullptr);
    EXPECT_EQ(notices.Codes(), (std::vector<int>{NOTIFY_DEVICE_GONE, NOTIFY_PHASE_END, NOTIFY_DEVICE_LIST}));
}

TEST_F(DeviceList, EnterIsLogged)
{
    Chang({});
    EXPECT_EQ(LogCount(4, "DeviceChang enter"), 1);
}

TEST_F(DeviceList, SubscriberExceptionIsLoggedAndReleasesTheLocks)
{
    notices.onNotice = [](int code, intptr_t) -> bool {
        if (code == NOTIFY_DEVICE_LIST)
            throw std::runtime_error("subscriber");
        return true;
    };
    Chang({Product("A", 3)}); // the list is freed (the leak checker sees it)
    EXPECT_EQ(LogCount(2, "AddDevNameToUI exception!"), 1);
    // Both mutexes were released: another thread can select a device.
    notices.onNotice = nullptr;
    bool switched = false;
    // The selection needs a thread of its own. The mutexes can be taken again by the thread that
    // holds them, so a lock left behind would go unnoticed on this one; on another thread the
    // switch would block and the join would not return.
    std::thread other([&] { switched = mgr->SwitchToDevice(3); });
    other.join();
    // True also means that port 3 was found: the record keeps the list although the subscriber
    // threw.
    EXPECT_TRUE(switched);
    EXPECT_TRUE(WaitInitIdle());
}

// --- SwitchToDevice -----------------------------------------------------------

TEST_F(DeviceList, SwitchWithNoListOrAnUnlistedPortStartsNothing)
{
    // No list has arrived yet, so no port can match.
    EXPECT_FALSE(mgr->SwitchToDevice(3));
    Chang({Product("A", 3), Product("B", 4)});
    EXPECT_FALSE(mgr->SwitchToDevice(5));
    EXPECT_FALSE(mgr->SwitchToDevice(0));
    EXPECT_FALSE(mgr->SwitchToDevice(-1));
    EXPECT_FALSE(Access::InitThreadRunning(*mgr));
    EXPECT_EQ(fake.calls.Count("ActivateDevice"), 0);
    // Port 3 was listed a moment ago. The empty list clears the record, so the same port is
    // refused now.
    Chang({});
    EXPECT_FALSE(mgr->SwitchToDevice(3));
    EXPECT_EQ(fake.calls.Count("ActivateDevice"), 0);
}

TEST_F(DeviceList, SwitchInitialisesTheFirstEntryWithThePort)
{
    // Ports are compared in list order: B (4) is passed over, A1 (3) matches, and A2 with the same
    // port is not reached. The extra value 31 shows which of the two was taken.
    Chang({Product("B", 4, 40), Product("A1", 3, 31), Product("A2", 3, 32)});
    EXPECT_TRUE(mgr->SwitchToDevice(3));
    ASSERT_TRUE(WaitUntil([this] { return events.Has(EVT_INIT_COMPLETE); }));
    EXPECT_TRUE(WaitInitIdle());
    std::vector<PRODUCT_INFO> activated = Activated();
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_STREQ(activated[0].szDeviceId, "A1");
    EXPECT_EQ(activated[0].iPort, 3);
    EXPECT_EQ(activated[0].iExtra, 31);
}

TEST_F(DeviceList, SwitchCopiesALongIdWithItsTerminator)
{
    PRODUCT_INFO p{};
    std::memset(p.szDeviceId, 'y', sizeof(p.szDeviceId));
    p.iPort = 6;
    Chang({p});
    EXPECT_TRUE(mgr->SwitchToDevice(6));
    ASSERT_TRUE(WaitUntil([this] { return !Activated().empty(); }));
    EXPECT_TRUE(WaitInitIdle());
    PRODUCT_INFO got = Activated()[0];
    // The source had 'y' in this last byte too, so the zero was put there by the manager's copy.
    EXPECT_EQ(got.szDeviceId[127], '\0');
    EXPECT_EQ(std::string(got.szDeviceId), std::string(127, 'y'));
}

TEST_F(DeviceList, TwoQuickSwitchesStartOneInitialisation)
{
    Gate gate;
    // The gate holds the initialisation thread inside the activation, so the second switch is
    // certain to arrive while the first is running. This replaces the fixture's callback, so
    // Activated() stays empty here and the call log is counted instead.
    fake.activateDevice = [&gate](const PRODUCT_INFO*) {
        gate.Arrive();
        return 1;
    };
    Chang({Product("A", 3), Product("B", 4)});
    EXPECT_TRUE(mgr->SwitchToDevice(3));
    ASSERT_TRUE(gate.WaitArrived());
    // Refused while the first runs, but the request itself was made.
    EXPECT_TRUE(mgr->SwitchToDevice(4));
    // The true answer above says only that port 4 is listed. This log line is what shows that no
    // second thread was started.
    EXPECT_EQ(LogCount(2, "InitDevThread StartThread false!"), 1);
    gate.Open();
    ASSERT_TRUE(WaitUntil([this] { return events.Has(EVT_INIT_COMPLETE); }));
    // The callback refers to the local gate, so the thread has to be finished before the test body
    // returns.
    EXPECT_TRUE(WaitInitIdle());
    EXPECT_EQ(fake.calls.Count("ActivateDevice"), 1);
}

TEST_F(DeviceList, SubscriberSelectsTheDeviceInsideTheListNotice)
{
    // The subscriber runs with the init and device-list mutexes held and
    // takes them again on the same thread.
    bool switched = false;
    notices.onNotice = [&](int code, intptr_t) {
        if (code == NOTIFY_DEVICE_LIST)
            switched = mgr->SwitchToDevice(4);
        return true;
    };
    // The notice runs on this thread inside the call, so the flag can be read right after it
    // without a lock.
    Chang({Product("A", 3), Product("B", 4, 44)});
    EXPECT_TRUE(switched);
    ASSERT_TRUE(WaitUntil([this] { return events.Has(EVT_INIT_COMPLETE); }));
    EXPECT_TRUE(WaitInitIdle());
    ASSERT_EQ(Activated().size(), 1u);
    EXPECT_STREQ(Activated()[0].szDeviceId, "B");
    EXPECT_EQ(Activated()[0].iExtra, 44);
}

// The road of a modem that is plugged in: 20107, notice 12, a subscriber's
// choice, the initialisation and 20509.
TEST_F(DeviceList, DeviceListEventToCompletion)
{
    notices.onNotice = [&](int code, intptr_t data) {
        if (code == NOTIFY_DEVICE_LIST) {
            IDeviceInfo* info = reinterpret_cast<IDeviceInfo*>(data);
            // MoveFirst puts the record on its first entry, which GetPort then reads. Lists with
            // several devices are left alone, as there the choice is not obvious.
            if (info->GetCount() == 1 && info->MoveFirst())
                mgr->SwitchToDevice(info->GetPort());
        }
        return true;
    };
    PRODUCT_INFO products[] = {Product("A1010", 7, 70)};
    PRODUCT_LIST list{1, products};
    // Unlike Chang, this goes through the module's event, and the list is handled on the arrival
    // thread. The outcome therefore has to be waited for.
    EXPECT_TRUE(fake.Raise(EVT_DEVICE_LIST, &list));
    ASSERT_TRUE(WaitUntil([this] { return events.Has(EVT_INIT_COMPLETE); }));
    EXPECT_TRUE(WaitInitIdle());
    ASSERT_EQ(Activated().size(), 1u);
    EXPECT_STREQ(Activated()[0].szDeviceId, "A1010");
    EXPECT_EQ(Activated()[0].iPort, 7);
    EXPECT_EQ(Activated()[0].iExtra, 70);
    EXPECT_EQ(notices.Codes().front(), NOTIFY_DEVICE_LIST);
}

// Host threads select devices while lists keep arriving on the arrival
// thread: the lock order keeps them from waiting on each other for ever.
TEST_F(DeviceList, SwitchesFromHostThreadsRaceWithArrivingLists)
{
    std::atomic<bool> stop{false};
    notices.onNotice = [&](int code, intptr_t) {
        if (code == NOTIFY_DEVICE_LIST)
            mgr->SwitchToDevice(3);
        return true;
    };
    std::vector<std::thread> hosts;
    for (int t = 0; t < 3; ++t)
        hosts.emplace_back([&, t] {
            // The three threads ask for ports 3, 4 and 3. The answers are ignored, because a
            // switch made before the first list has arrived finds nothing.
            while (!stop.load())
                mgr->SwitchToDevice(3 + t % 2);
        });
    PRODUCT_INFO products[] = {Product("A", 3), Product("B", 4)};
    PRODUCT_LIST list{2, products};
    for (int i = 0; i < 50; ++i) {
        fake.Raise(EVT_DEVICE_LIST, &list);
        // Lets the arrival thread end before the next list is raised, so that each round can start
        // it afresh.
        WaitUntil([this] { return !Access::ArrivalThreadRunning(*mgr); });
    }
    stop.store(true);
    for (std::thread& h : hosts)
        h.join();
    EXPECT_TRUE(WaitUntil([this] { return !Access::ArrivalThreadRunning(*mgr); }));
    // Walking the record moves its current position, so this waits until the host threads are
    // joined and the arrival thread has ended.
    EXPECT_EQ(Entries(Access::DeviceInfo(*mgr)).size(), 2u);
}
