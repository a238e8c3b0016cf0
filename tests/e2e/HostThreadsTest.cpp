// Nothing thrown leaves the host's own threads or the callbacks it offers to
// the plug-in's threads: with every allocation failing there, the host loses
// what it could not record, counts it, and goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "Printer.h"
#include "Subscriber.h"

namespace {

// Allocations fail on the threads that ask for it, and, while
// g_bFailOtherThreads is set, on every thread but the one that set it.
thread_local bool t_bFailHere = false;
std::atomic<bool> g_bFailOtherThreads{false};
std::thread::id g_mainThread;
std::atomic<int> g_nFailed{0};

bool ShouldFail()
{
    if (t_bFailHere)
        return true;
    return g_bFailOtherThreads.load() && std::this_thread::get_id() != g_mainThread;
}

} // namespace

void* operator new(std::size_t size)
{
    if (ShouldFail()) {
        ++g_nFailed;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The replacement pair is malloc and free; GCC cannot see that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

// The nothrow pair too (valijson allocates with it): every form of new in
// the program then meets the delete above.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (ShouldFail()) {
        ++g_nFailed;
        return nullptr;
    }
    return std::malloc(size ? size : 1);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

constexpr int kSimLockedNotice = 19;
constexpr int kDeviceListNotice = 12;
constexpr int kInitCompleteEvent = 20509;

// Waits (bounded) until the condition holds; each round yields.
template <typename Condition>
bool Eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Names longer than any short-string buffer: copying them allocates.
constexpr const char* kLongId = "ACME-K300-LONG-DEVICE-IDENTIFIER-0001";

class OneDevice : public IDeviceInfo {
public:
    int GetCount() override { return 1; }
    const char* GetDeviceId() override { return kLongId; }
    int GetPort() override { return 5; }
    bool MoveFirst() override { return true; }
    bool MoveNext() override { return false; }
    void AddDevice(const char*, int, int) override {}
};

class NamedDevice : public IMultiDeviceInfo {
public:
    const char* GetDeviceName() override { return kLongId; }
    const char* GetOperatorName() override { return "ACME MOBILE"; }
    int GetDeviceKind() override { return 0; }
};

} // namespace

TEST(HostThreads, CallbacksOnAThreadWithoutMemoryThrowNothing)
{
    host::CRecordQueue queue;
    host::CHostSubscriber subscriber(queue, true);
    OneDevice list;
    NamedDevice named;
    int restart = 0;
    std::thread plugin([&]() {
        t_bFailHere = true; // an exception here would end the process
        subscriber.OnDeviceInitializeEvent(kDeviceListNotice, reinterpret_cast<intptr_t>(&list));
        subscriber.OnDeviceInitializeEvent(kSimLockedNotice, reinterpret_cast<intptr_t>(&restart));
        subscriber.OnDeviceMgrEvent(kInitCompleteEvent, nullptr);
        subscriber.OnMultiDeviceEvent(1, &named);
        t_bFailHere = false;
    });
    plugin.join();
    EXPECT_EQ(restart, 1); // the answer to the restart question is still given
    // The two that carry names are lost and counted; every record is either
    // queued or counted.
    int queued = 0;
    host::HostRecord record;
    while (queue.Pop(record, 0))
        ++queued;
    EXPECT_GE(queue.Lost(), 2);
    EXPECT_EQ(queued + queue.Lost(), 4);
}

TEST(HostThreads, ProgressTickerWithoutMemoryKeepsRunning)
{
    host::CPrinter printer(true); // JSON: progress lines are built, then not printed
    g_mainThread = std::this_thread::get_id();
    g_nFailed = 0;
    {
        host::CProgressTicker ticker(printer, "... pin under way", std::chrono::milliseconds(1));
        g_bFailOtherThreads = true;
        EXPECT_TRUE(Eventually([] { return g_nFailed.load() >= 3; }));
        g_bFailOtherThreads = false;
    }
    SUCCEED(); // the ticker's thread met three failures and was joined
}
