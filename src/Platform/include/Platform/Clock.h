// Wall-clock time and sleeping. Every wait of the system goes through here so
// that tests can install a virtual clock in which sleeping advances time at once.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

class IClock {
public:
    virtual ~IClock() = default;
    virtual int64_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};

int64_t NowMs();
// Whole wall-clock seconds.
int64_t NowSeconds();
void SleepMs(uint32_t ms);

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
