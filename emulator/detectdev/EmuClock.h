// The emulator's clock: real monotonic time, or a clock a test sets.
#pragma once

#include <chrono>
#include <cstdint>

namespace emudev {

class IEmuClock {
public:
    virtual ~IEmuClock() = default;
    virtual int64_t NowMs() = 0;
};

class CSteadyClock : public IEmuClock {
public:
    int64_t NowMs() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace emudev
