/*
 * Implements waitable events and the waits on them over the layer's shared mutex and condition
 * variable. An event is a flag object kept behind a handle; setting it changes the flag under the
 * mutex and wakes the waiters, which then recheck their own objects. Waits look up their handles
 * first, then test and consume under that same mutex, so one auto-reset signal releases one
 * waiter. The injected faults and the reset hook are kept apart from this, under a separate mutex
 * and in an atomic.
 */
#include "KernelEvent.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "Clock.h"
#include "KernelObject.h"
#include "PlatformTestHooks.h"

namespace platform {
namespace detail {
namespace {

class EventObject : public KernelObject {
public:
    EventObject(bool manualReset, bool signalled) : m_bManualReset(manualReset), m_bSignalled(signalled) {}
    bool IsSignalled() const override { return m_bSignalled; }
    // Called by a successful wait with the kernel mutex held: an auto-reset event drops its signal
    // here, a manual-reset one keeps it until ResetEvent.
    void Consume() override
    {
        if (!m_bManualReset)
            m_bSignalled = false;
    }
    void Set(bool signalled) { m_bSignalled = signalled; }

private:
    bool m_bManualReset;
    bool m_bSignalled;
};

std::mutex g_faultMutex;
KernelFaults g_faults;
std::atomic<EventResetHook> g_resetHook{nullptr};

// Longest step of virtual time taken while nothing is signalled.
constexpr int64_t kVirtualStepMs = 100;

bool SetState(HANDLE handle, bool signalled)
{
    std::shared_ptr<KernelObject> object = LookupHandle(handle);
    auto* event = dynamic_cast<EventObject*>(object.get());
    if (!event)
        return false;
    {
        std::lock_guard<std::mutex> lock(KernelMutex());
        event->Set(signalled);
    }
    // Waiters share one condition, so waking just one could pick a thread that waits for another
    // object and lose the wake-up.
    if (signalled)
        KernelCondition().notify_all();
    return true;
}

} // namespace

bool TakeThreadCreationFault()
{
    std::lock_guard<std::mutex> lock(g_faultMutex);
    return g_faults.failThreadCreation;
}

} // namespace detail

HANDLE CreateEventW(bool manualReset, bool initialState)
{
    {
        std::lock_guard<std::mutex> lock(detail::g_faultMutex);
        // With failEventAfter at 2, two calls pass and count it down to 0; it then stays there and
        // later calls fail until new faults are set. A negative count is left alone.
        if (detail::g_faults.failEventAfter == 0)
            return nullptr;
        if (detail::g_faults.failEventAfter > 0)
            --detail::g_faults.failEventAfter;
    }
    try {
        return detail::AddHandle(std::make_shared<detail::EventObject>(manualReset, initialState));
    } catch (...) {
        return nullptr;
    }
}

bool SetEvent(HANDLE event)
{
    return detail::SetState(event, true);
}
bool ResetEvent(HANDLE event)
{
    const bool reset = detail::SetState(event, false);
    if (EventResetHook hook = detail::g_resetHook.load(std::memory_order_acquire))
        hook();
    return reset;
}

void SetEventResetHookForTest(EventResetHook hook)
{
    detail::g_resetHook.store(hook, std::memory_order_release);
}

DWORD WaitForSingleObject(HANDLE object, DWORD timeoutMs)
{
    return WaitForMultipleObjects(1, &object, false, timeoutMs);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, bool waitAll, DWORD timeoutMs)
{
    if (!objects || count == 0 || count > 2 || waitAll)
        return kWaitFailed;
    // A fixed array: a wait allocates nothing, so it cannot fail for lack
    // of memory (a worker's last wait before it cleans up must not).
    std::shared_ptr<detail::KernelObject> list[2];
    for (DWORD i = 0; i < count; ++i) {
        list[i] = detail::LookupHandle(objects[i]);
        if (!list[i])
            return kWaitFailed;
    }
    // Takes the signalled object with the lowest index and consumes only that one; a second
    // signalled object keeps its state for a later wait.
    auto takeSignalled = [&list, count]() -> int {
        for (DWORD i = 0; i < count; ++i) {
            if (list[i]->IsSignalled()) {
                list[i]->Consume();
                return static_cast<int>(i);
            }
        }
        return -1;
    };

    std::unique_lock<std::mutex> lock(detail::KernelMutex());
    int index = -1;
    if (timeoutMs == kInfinite) {
        detail::KernelCondition().wait(lock, [&] { return (index = takeSignalled()) >= 0; });
        return kWaitObject0 + static_cast<DWORD>(index);
    }
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        if ((index = takeSignalled()) >= 0)
            return kWaitObject0 + static_cast<DWORD>(index);
        const int64_t now = NowMs();
        // A zero timeout gets one test of the objects, then returns here without sleeping.
        if (now >= deadline)
            return kWaitTimeout;
        // Wake at once on a signal; otherwise look at the clock again after a
        // real millisecond. A clock that did not move with real time is a
        // virtual one, which only moves when someone sleeps: sleep on it.
        const auto realStart = std::chrono::steady_clock::now();
        detail::KernelCondition().wait_for(lock, std::chrono::milliseconds(1));
        if ((index = takeSignalled()) >= 0)
            return kWaitObject0 + static_cast<DWORD>(index);
        // An early wake-up proves nothing about the clock, hence the real-time test. The lock is
        // dropped so that other threads can signal during the sleep. If each sleep moves the clock
        // by just its length, a 250 ms wait takes steps of 100, 100 and 50.
        if (std::chrono::steady_clock::now() - realStart >= std::chrono::milliseconds(1) && NowMs() == now) {
            lock.unlock();
            SleepMs(static_cast<uint32_t>(std::min(deadline - now, detail::kVirtualStepMs)));
            lock.lock();
        }
    }
}

void SetKernelFaultsForTest(const KernelFaults& faults)
{
    std::lock_guard<std::mutex> lock(detail::g_faultMutex);
    detail::g_faults = faults;
}

} // namespace platform
