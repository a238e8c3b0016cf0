// Virtual time for a soak run: sleeping advances the time at once and only
// yields the processor, so a cycle costs what its work costs and nothing for
// the waits it goes through.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "Platform/Clock.h"

namespace soak {

class FastClock : public platform::IClock {
public:
    FastClock() { platform::SetClock(this); }
    ~FastClock() override { platform::SetClock(nullptr); }
    FastClock(const FastClock&) = delete;
    FastClock& operator=(const FastClock&) = delete;

    int64_t NowMs() override { return m_nNowMs.load(); }
    void SleepMs(uint32_t ms) override
    {
        m_nNowMs.fetch_add(ms);
        std::this_thread::yield();
    }

private:
    std::atomic<int64_t> m_nNowMs{1'000'000};
};

} // namespace soak
