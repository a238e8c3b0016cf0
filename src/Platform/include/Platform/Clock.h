// Wall-clock time and sleeping. Every wait of the system goes through here so
// that tests can install a virtual clock in which sleeping advances time at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// A flag that pauses can watch: setting it wakes every pause that watches it
// (SleepMsUnless), so that a routine sees it at once rather than after its
// pause. Read and set like an atomic bool.
class StopFlag {
public:
    StopFlag() = default;
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    bool load(std::memory_order order = std::memory_order_seq_cst) const noexcept { return m_bSet.load(order); }
    void store(bool value) noexcept;
    // Waits up to real ms for the flag; true when it is set.
    bool WaitRealMs(uint32_t ms) const noexcept;

private:
    std::atomic<bool> m_bSet{false};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual int64_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    // Sleeps ms unless the flag is set first; false when the pause was cut
    // short. This form looks at the flag only before the pause, which suits
    // clocks whose sleeps take no real time.
    virtual bool SleepMsUnless(uint32_t ms, const StopFlag& stop)
    {
        if (stop.load())
            return false;
        SleepMs(ms);
        return true;
    }
};

int64_t NowMs();
// Whole wall-clock seconds.
int64_t NowSeconds();
void SleepMs(uint32_t ms);
// A pause that ends at once when the flag is (or becomes) set; false then.
// The pause's length is that of SleepMs otherwise.
bool SleepMsUnless(uint32_t ms, const StopFlag& stop);

// Installs a clock for the whole process (null restores the real one). The
// caller keeps ownership and must keep it alive while it is installed.
void SetClock(IClock* clock);

// Virtual time: SleepMs advances the time by the amount asked and then yields
// a very short real pause, so polling loops on other threads keep running but
// no test waits the system's own seconds.
class VirtualClock : public IClock {
public:
    explicit VirtualClock(int64_t startMs = 1'000'000);
    int64_t NowMs() override;
    void SleepMs(uint32_t ms) override;
    void Advance(int64_t ms);
    // Total virtual milliseconds slept through this clock.
    int64_t SleptMs() const;

    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

private:
    std::atomic<int64_t> m_nNowMs;
    std::atomic<int64_t> m_nSleptMs{0};
};

// Installs a virtual clock for the life of the object (tests).
class ScopedVirtualClock {
public:
    ScopedVirtualClock();
    ~ScopedVirtualClock();
    VirtualClock& Clock() { return m_clock; }

private:
    VirtualClock m_clock;
};

} // namespace platform
