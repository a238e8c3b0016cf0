// Device lists that come in while the arrival thread still handles an
// earlier one: the latest list is kept and handled next, so the record always
// ends with the last list reported.
#include <atomic>
#include <thread>

#include "ArrivalFixture.h"

using namespace arrivaltest;

namespace {

class ListHandOver : public ArrivalTest {
protected:
    void SetUp() override
    {
        ArrivalTest::SetUp();
        // Records what each notice 12 showed; the first one can be held.
        notices.onNotice = [this](int code, intptr_t data) {
            if (code != NOTIFY_DEVICE_LIST)
                return true;
            std::vector<DeviceEntry> seen = Entries(*static_cast<CDeviceInfo*>(reinterpret_cast<IDeviceInfo*>(data)));
            bool hold = false;
            {
                std::lock_guard<std::mutex> lock(m_announcedMutex);
                m_lstAnnounced.push_back(seen);
                hold = m_bHoldFirst && m_lstAnnounced.size() == 1;
            }
            if (hold)
                firstList.Arrive();
            return true;
        };
    }

    // Raises 20107 with the records, as the detection module does.
    bool RaiseList(std::vector<PRODUCT_INFO> records)
    {
        PRODUCT_LIST list{static_cast<int>(records.size()), records.empty() ? nullptr : records.data()};
        return fake.Raise(EVT_DEVICE_LIST, &list);
    }

    std::vector<std::vector<DeviceEntry>> Announced()
    {
        std::lock_guard<std::mutex> lock(m_announcedMutex);
        return m_lstAnnounced;
    }

    bool WaitArrivalIdle()
    {
        return WaitUntil([this] { return !Access::ArrivalThreadRunning(*mgr); });
    }

    // The first notice 12 waits at this gate until the test opens it.
    void HoldFirstList() { m_bHoldFirst = true; }
    Gate firstList;

private:
    std::mutex m_announcedMutex;
    std::vector<std::vector<DeviceEntry>> m_lstAnnounced;
    bool m_bHoldFirst = false;
};

const char* const kStartFailed = "AddDev2UIThread StartThread false!";

} // namespace

TEST_F(ListHandOver, ListArrivingWhileTheFirstIsHandledEndsInTheRecord)
{
    HoldFirstList();
    ASSERT_TRUE(RaiseList({Product("A", 3, 1)}));
    ASSERT_TRUE(firstList.WaitArrived());

    // A second modem plugged in right after the first: the event returns at
    // once although the first list is still being handled.
    EXPECT_TRUE(RaiseList({Product("A", 3, 1), Product("B", 4, 2)}));
    EXPECT_EQ(Announced().size(), 1u);
    EXPECT_TRUE(Access::ArrivalThreadRunning(*mgr));

    firstList.Open();
    ASSERT_TRUE(WaitArrivalIdle());
    const std::vector<DeviceEntry> both{{"A", 3, 1}, {"B", 4, 2}};
    EXPECT_EQ(Entries(Access::DeviceInfo(*mgr)), both);
    std::vector<std::vector<DeviceEntry>> announced = Announced();
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0], (std::vector<DeviceEntry>{{"A", 3, 1}}));
    EXPECT_EQ(announced[1], both);
    EXPECT_EQ(LogCount(2, kStartFailed), 0);
    EXPECT_EQ(LogCount(4, "DeviceChang enter"), 2);
}

TEST_F(ListHandOver, InABurstTheLastListWinsAndTheOnesBetweenAreDropped)
{
    HoldFirstList();
    ASSERT_TRUE(RaiseList({Product("A", 3)}));
    ASSERT_TRUE(firstList.WaitArrived());
    EXPECT_TRUE(RaiseList({Product("B", 4)})); // replaced by the next one and freed
    EXPECT_TRUE(RaiseList({Product("C", 5)}));
    EXPECT_TRUE(RaiseList({})); // the modems were taken out again
    EXPECT_TRUE(RaiseList({Product("D", 6), Product("E", 7)}));

    firstList.Open();
    ASSERT_TRUE(WaitArrivalIdle());
    const std::vector<DeviceEntry> last{{"D", 6, 0}, {"E", 7, 0}};
    EXPECT_EQ(Entries(Access::DeviceInfo(*mgr)), last);
    std::vector<std::vector<DeviceEntry>> announced = Announced();
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0], (std::vector<DeviceEntry>{{"A", 3, 0}}));
    EXPECT_EQ(announced[1], last);
    EXPECT_EQ(LogCount(2, kStartFailed), 0);
}

TEST_F(ListHandOver, ArrivalThreadCanBeStartedAgainAfterThePendingListIsHandled)
{
    HoldFirstList();
    ASSERT_TRUE(RaiseList({Product("A", 3)}));
    ASSERT_TRUE(firstList.WaitArrived());
    ASSERT_TRUE(RaiseList({Product("B", 4)}));
    firstList.Open();
    ASSERT_TRUE(WaitArrivalIdle());

    ASSERT_TRUE(RaiseList({Product("C", 5)}));
    ASSERT_TRUE(WaitArrivalIdle());
    EXPECT_EQ(Entries(Access::DeviceInfo(*mgr)), (std::vector<DeviceEntry>{{"C", 5, 0}}));
    EXPECT_EQ(Announced().size(), 3u);
    EXPECT_EQ(LogCount(2, kStartFailed), 0);
}

TEST_F(ListHandOver, PendingListIsNotHandledOnceDestructionHasBegun)
{
    HoldFirstList();
    ASSERT_TRUE(RaiseList({Product("A", 3)}));
    ASSERT_TRUE(firstList.WaitArrived());
    ASSERT_TRUE(RaiseList({Product("B", 4)}));

    // The destructor sets the flag and then waits for the arrival thread,
    // which is held at the gate, so the object lives until the gate opens.
    CDeviceMgrImpl* dying = mgr.release();
    std::thread destroy([dying] { delete dying; });
    EXPECT_TRUE(WaitUntil([dying] { return Access::Exiting(*dying); }));
    firstList.Open();
    destroy.join();
    // The pending list was freed (the leak checker sees it) and never announced.
    EXPECT_EQ(Announced().size(), 1u);
}

TEST_F(ListHandOver, ListRaisedFromInsideTheListNoticeIsHandledNext)
{
    // The detection module may report again from inside a subscriber's call.
    std::atomic<int> lists{0};
    notices.onNotice = [&](int code, intptr_t) {
        if (code == NOTIFY_DEVICE_LIST && ++lists == 1) {
            EXPECT_TRUE(RaiseList({Product("late", 8)}));
        }
        return true;
    };
    ASSERT_TRUE(RaiseList({Product("A", 3)}));
    ASSERT_TRUE(WaitArrivalIdle());
    EXPECT_EQ(lists.load(), 2);
    EXPECT_EQ(Entries(Access::DeviceInfo(*mgr)), (std::vector<DeviceEntry>{{"late", 8, 0}}));
}

// Lists raised back to back from several threads while the arrival task
// keeps ending and starting: none is refused, the lists of one thread are
// announced in the order raised, and the last list raised ends in the record.
TEST_F(ListHandOver, BackToBackListsFromSeveralThreads)
{
    constexpr int kThreads = 3;
    constexpr int kListsPerThread = 300;
    std::mutex seenMutex;
    std::vector<int> lastSeen(kThreads, -1);
    std::atomic<int> outOfOrder{0};
    notices.onNotice = [&](int code, intptr_t data) {
        if (code != NOTIFY_DEVICE_LIST)
            return true;
        CDeviceInfo* info = static_cast<CDeviceInfo*>(reinterpret_cast<IDeviceInfo*>(data));
        if (info->MoveFirst()) {
            // Port: the raising thread; extra: its sequence number.
            std::lock_guard<std::mutex> lock(seenMutex);
            const int thread = info->GetPort();
            if (thread >= 0 && thread < kThreads) {
                if (info->GetExtra() <= lastSeen[thread])
                    ++outOfOrder;
                lastSeen[thread] = info->GetExtra();
            }
        }
        return true;
    };
    std::vector<std::thread> raisers;
    for (int t = 0; t < kThreads; ++t)
        raisers.emplace_back([this, t] {
            for (int i = 0; i < kListsPerThread; ++i) {
                EXPECT_TRUE(RaiseList({Product("dev", t, i)}));
                if (i % 7 == 0)
                    std::this_thread::yield();
            }
        });
    for (std::thread& r : raisers)
        r.join();
    ASSERT_TRUE(RaiseList({Product("final", 99, 1)}));
    ASSERT_TRUE(WaitArrivalIdle());

    EXPECT_EQ(Entries(Access::DeviceInfo(*mgr)), (std::vector<DeviceEntry>{{"final", 99, 1}}));
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(LogCount(2, kStartFailed), 0);
}
