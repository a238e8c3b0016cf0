#include "Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

class RealClock : public IClock {
public:
    int64_t NowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool SleepMsUnless(uint32_t ms, const StopFlag& stop) override { return !stop.WaitRealMs(ms); }
};

RealClock g_realClock;
std::atomic<IClock*> g_clock{&g_realClock};

} // namespace

void StopFlag::store(bool value) noexcept
{
    try {
        // Set under the lock: a pause that has just found the flag clear is
        // then already waiting and is woken.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bSet.store(value);
    } catch (...) {
        m_bSet.store(value); // a pause then ends by its own time
    }
    if (value)
        m_wake.notify_all();
}

bool StopFlag::WaitRealMs(uint32_t ms) const noexcept
{
    try {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bSet.load(); });
    } catch (...) {
        if (!m_bSet.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return m_bSet.load();
    }
}

int64_t NowMs()
{
    return g_clock.load()->NowMs();
}
int64_t NowSeconds()
{
    return NowMs() / 1000;
}
void SleepMs(uint32_t ms)
{
    g_clock.load()->SleepMs(ms);
}
bool SleepMsUnless(uint32_t ms, const StopFlag& stop)
{
    return g_clock.load()->SleepMsUnless(ms, stop);
}
void SetClock(IClock* clock)
{
    g_clock.store(clock ? clock : &g_realClock);
}

VirtualClock::VirtualClock(int64_t startMs) : m_nNowMs(startMs) {}
int64_t VirtualClock::NowMs()
{
    return m_nNowMs.load();
}

void VirtualClock::SleepMs(uint32_t ms)
{
    m_nNowMs.fetch_add(ms);
    m_nSleptMs.fetch_add(ms);
    // A short real pause lets the other threads of a test make progress
    // (about 1 real microsecond for each virtual millisecond, at most 2 ms),
    // so that a thread that sleeps in a loop cannot run ahead of the others
    // in virtual time. Windows rounds sleeps below a millisecond to nothing
    // and longer ones to its timer tick, so there the thread gives up its
    // time slice until the pause is over.
    const std::chrono::microseconds pause(ms < 2000 ? ms : 2000);
#ifdef _WIN32
    const auto until = std::chrono::steady_clock::now() + pause;
    do {
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
#else
    std::this_thread::sleep_for(pause);
#endif
}

void VirtualClock::Advance(int64_t ms)
{
    m_nNowMs.fetch_add(ms);
}
int64_t VirtualClock::SleptMs() const
{
    return m_nSleptMs.load();
}

ScopedVirtualClock::ScopedVirtualClock()
{
    SetClock(&m_clock);
}
ScopedVirtualClock::~ScopedVirtualClock()
{
    SetClock(nullptr);
}

} // namespace platform
