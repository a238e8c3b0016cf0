// The simulator's clock: real monotonic time, or a clock a test sets.
#pragma once

#include <chrono>
#include <cstdint>

namespace simdev {

class ISimClock {
public:
    virtual ~ISimClock() = default;
    virtual int64_t NowMs() = 0;
};

class CSteadyClock : public ISimClock {
public:
    int64_t NowMs() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace simdev
