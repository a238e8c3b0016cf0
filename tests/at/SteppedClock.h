// Real time that a test moves forward: pauses take real time, as the polling
// loops of a module's own threads need, and Step brings every limit nearer at
// once. With a watcher that steps past the limit as soon as an emulated modem
// withholds an answer, a command that is answered always has its whole
// (generous) limit and one that is not ends at once, however slow the machine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "AtModem.h"
#include "Platform/Clock.h"

namespace attest {

class SteppedClock : public platform::IClock {
public:
    int64_t NowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + m_nSteppedMs.load();
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    bool SleepMsUnless(uint32_t ms, const platform::StopFlag& stop) override { return !stop.WaitRealMs(ms); }
    void Step(int64_t ms) { m_nSteppedMs.fetch_add(ms); }

private:
    std::atomic<int64_t> m_nSteppedMs{0};
};

// Installs a stepped clock for its life.
class ScopedSteppedClock {
public:
    ScopedSteppedClock() { platform::SetClock(&m_clock); }
    ~ScopedSteppedClock() { platform::SetClock(nullptr); }
    ScopedSteppedClock(const ScopedSteppedClock&) = delete;
    ScopedSteppedClock& operator=(const ScopedSteppedClock&) = delete;
    SteppedClock& Clock() { return m_clock; }

private:
    SteppedClock m_clock;
};

// Installs a stepped clock for its life, and steps it by stepMs each time the
// modem leaves a command without its answer (CAtModem::WithheldCount).
class StepOnWithheld {
public:
    StepOnWithheld(emuat::CAtModem& modem, int64_t stepMs) : m_modem(modem), m_nStepMs(stepMs)
    {
        m_thread = std::thread([this] { Watch(); });
    }
    ~StepOnWithheld()
    {
        m_bStop = true;
        m_thread.join();
    }
    StepOnWithheld(const StepOnWithheld&) = delete;
    StepOnWithheld& operator=(const StepOnWithheld&) = delete;

private:
    void Watch()
    {
        int seen = m_modem.WithheldCount();
        while (!m_bStop) {
            // The module took its limit's start before it sent the command:
            // one step of the whole limit after the modem has withheld the
            // answer puts that limit behind.
            const int withheld = m_modem.WithheldCount();
            if (withheld > seen) {
                m_clock.Clock().Step(m_nStepMs * (withheld - seen));
                seen = withheld;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    emuat::CAtModem& m_modem;
    int64_t m_nStepMs;
    ScopedSteppedClock m_clock;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

} // namespace attest
