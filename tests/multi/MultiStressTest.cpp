// A user's choice and new device lists at the same time: notice 12 arrives on
// the arrival thread with the device manager's mutexes held and takes the
// manager's mutex; SetCurrentDevice runs on host threads and ends in
// SwitchToDevice, which takes the device manager's mutexes. Run against each
// other many times, the two paths must never wait on each other for ever.
#include "MultiFixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace multitest;

namespace {

// Aborts the program when the test has not finished in time: a lock cycle
// shows as a failure, not as a hung test run.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_cv.wait_for(lock, limit, [this] { return m_bDone; })) {
                  std::fprintf(stderr, "stress test did not finish: the paths wait on each other\n");
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDone = false;
    std::thread m_thread;
};

} // namespace

TEST_F(MultiTest, DeviceListsAndUserChoicesNeverDeadlock)
{
    Watchdog watchdog(std::chrono::seconds(60));
    // The file settles the two-device list too, so every list applies a device.
    dir.WriteFile(kLocalFile, kHead + Item("a", "A", 3, true) + Item("b", "B", 4, false) + kTail);
    subscriber.answer = [this](int) {
        multi->GetDeviceName(); // a subscriber reading the view while it is asked
        return 0;
    };
    std::atomic<bool> stop{false};
    std::atomic<int> choices{0};
    std::vector<std::thread> hosts;
    for (int t = 0; t < 2; ++t)
        hosts.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                const bool first = (i + t) % 2 == 0;
                // Another operator name every time, so that every call applies the device.
                multi->SetCurrentDevice(first ? "A" : "B", i % 3 == 0 ? "Op X" : "Op Y", first ? 3 : 4);
                ++choices;
            }
        });
    const std::vector<PRODUCT_INFO> one = {Product("A", 3)};
    const std::vector<PRODUCT_INFO> two = {Product("A", 3), Product("B", 4)};
    for (int i = 0; i < 150; ++i) {
        std::vector<PRODUCT_INFO> copy(i % 2 ? two : one);
        PRODUCT_LIST list{static_cast<int>(copy.size()), copy.data()};
        fake.Raise(EVT_DEVICE_LIST, &list);
        // The next list once this one has been handled (a running arrival thread refuses it).
        ASSERT_TRUE(WaitUntil([this] { return !CDeviceMgrImplTestAccess::ArrivalThreadRunning(*deviceMgr); }));
    }
    stop.store(true);
    for (std::thread& h : hosts)
        h.join();
    Settle();
    EXPECT_GT(choices.load(), 0);
    EXPECT_FALSE(Activated().empty());
    // Whatever the interleaving, the file is whole and names one of the devices.
    const std::string file = LocalFile();
    ASSERT_GE(file.size(), kHead.size() + kTail.size());
    EXPECT_EQ(file.substr(0, kHead.size()), kHead);
    EXPECT_EQ(file.substr(file.size() - kTail.size()), kTail);
    // Afterwards a choice is applied as ever.
    multi->SetCurrentDevice("B", "Op Z", 4);
    Settle();
    EXPECT_EQ(Setting(), L"B");
    EXPECT_EQ(LocalFile(), kHead + Item("a", "A", 3, false) + Item("b", "B", 4, true) + kTail);
    EXPECT_EQ(Activated().back(), "B");
}
