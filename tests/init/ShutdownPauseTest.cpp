// Destroying the device manager while its init routine is inside one of its
// pauses: the pause ends at once and the routine leaves, so the destructor
// does not wait out the pause. Virtual time, with the one pause under test
// held in real time until the device manager starts exiting.
#include <ostream>
#include <stdexcept>

#include "DeviceMgrHarness.h"

using harness::Harness;

namespace {

constexpr int kPort = 3;

// Virtual time in which the first pause of one length that watches a stop
// flag is held: the routine stays inside it (in real time) until the flag is
// set, so that the test acts while the routine pauses. Every pause that
// watches a flag adds what it slept to PauseMs.
class HeldPauseClock : public platform::VirtualClock {
public:
    explicit HeldPauseClock(uint32_t heldMs) : m_nHeldMs(heldMs) {}

    bool SleepMsUnless(uint32_t ms, const platform::StopFlag& stop) override
    {
        if (ms == m_nHeldMs && !m_bHeldOnce.exchange(true)) {
            m_bInHeldPause.store(true);
            // A pause that is never woken ends after the bound and counts in full.
            const bool woken = stop.WaitRealMs(kHoldBoundMs);
            m_bInHeldPause.store(false);
            m_bHeldWoken.store(woken);
            if (woken)
                return false;
        }
        const bool slept = platform::VirtualClock::SleepMsUnless(ms, stop);
        if (slept)
            m_nPauseMs.fetch_add(ms);
        return slept;
    }

    bool InHeldPause() const { return m_bInHeldPause.load(); }
    bool HeldPauseWoken() const { return m_bHeldWoken.load(); }
    int64_t PauseMs() const { return m_nPauseMs.load(); }

private:
    static constexpr uint32_t kHoldBoundMs = 20000;
    const uint32_t m_nHeldMs;
    std::atomic<bool> m_bHeldOnce{false};
    std::atomic<bool> m_bInHeldPause{false};
    std::atomic<bool> m_bHeldWoken{false};
    std::atomic<int64_t> m_nPauseMs{0};
};

struct PauseCase {
    const char* pszName;
    uint32_t nPauseMs;
    void (*arrange)(testsupport::FakeDetectDev&);
};

void PrintTo(const PauseCase& value, std::ostream* os)
{
    *os << value.pszName;
}

void SimStatusFails(testsupport::FakeDetectDev& fake, int error)
{
    fake.command.getSimStatus = [error](int* s, int* e) {
        *s = 255;
        *e = error;
        return false;
    };
}

void NoSimCard(testsupport::FakeDetectDev& fake)
{
    fake.command.getSimStatus = [](int* s, int* e) {
        *s = 0;
        *e = 0;
        return true;
    };
}

void PinQueryFails(testsupport::FakeDetectDev& fake, int error)
{
    fake.command.queryPinRequest = [error](int, int* value, int* e) {
        *value = 0;
        *e = error;
        return false;
    };
}

const PauseCase kPauses[] = {
    // No SIM card: 3000 ms before the completion.
    {"NoSimPause", 3000, NoSimCard},
    // The SIM is not ready (error 14) while its status is asked: 2000 ms between tries.
    {"SimStatusNotReadyPause", 2000, [](testsupport::FakeDetectDev& f) { SimStatusFails(f, 14); }},
    // A UIM card without a card: asked again every 2000 ms.
    {"UimRetryPause", 2000,
     [](testsupport::FakeDetectDev& f) {
         NoSimCard(f);
         f.command.cardType = [] { return 1; };
     }},
    // The code request fails with error 14: 1000 ms between tries.
    {"PinQueryNotReadyPause", 1000, [](testsupport::FakeDetectDev& f) { PinQueryFails(f, 14); }},
    // No answer to the code request: 1000 ms before the completion.
    {"UnknownPinStatePause", 1000, [](testsupport::FakeDetectDev& f) { PinQueryFails(f, 99); }},
    // The completion waits for the SIM to become ready: 2000 ms between looks
    // (after the no-SIM pause, which is not held).
    {"SimReadyWaitPause", 2000,
     [](testsupport::FakeDetectDev& f) {
         NoSimCard(f);
         f.command.isSimReady = [] { return false; };
     }},
    // The initialisation failed with an exception: 2000 ms between notices 9 and 16.
    {"ExceptionPause", 2000,
     [](testsupport::FakeDetectDev& f) {
         f.command.getSimStatus = [](int*, int*) -> bool { throw std::runtime_error("modem failed"); };
     }},
};

class ShutdownInPause : public ::testing::TestWithParam<PauseCase> {};

} // namespace

TEST_P(ShutdownInPause, EndsThePauseAtOnce)
{
    const PauseCase& c = GetParam();
    Harness h;
    h.SwitchOnList();
    c.arrange(h.fake);
    HeldPauseClock clock(c.nPauseMs);
    platform::SetClock(&clock);

    ASSERT_TRUE(h.RaiseList({harness::Product("a1010", kPort)}));
    const bool inPause = harness::WaitFor([&] { return clock.InHeldPause(); });
    const int64_t pausedBefore = clock.PauseMs();
    h.Destroy();
    platform::SetClock(&h.clock.Clock());

    ASSERT_TRUE(inPause) << "the routine never reached the pause";
    EXPECT_TRUE(clock.HeldPauseWoken()) << "the pause was not ended by the shutdown";
    // Every pause after the shutdown began ended at once: none advanced the time.
    EXPECT_EQ(clock.PauseMs(), pausedBefore);
    EXPECT_TRUE(h.Logged("Leave ~CDeviceMgrImpl!"));
    EXPECT_FALSE(h.Logged("Leave ~CDeviceMgrImpl exception!"));
}

INSTANTIATE_TEST_SUITE_P(Pauses, ShutdownInPause, ::testing::ValuesIn(kPauses),
                         [](const ::testing::TestParamInfo<PauseCase>& info) {
                             return std::string(info.param.pszName);
                         });

TEST(ShutdownInPause, PausesKeepTheirLengthWhileNotExiting)
{
    // The held clock lets a pause pass in full when nothing stops it; here
    // the no-SIM flow runs to its end and its pauses add up as before.
    Harness h;
    h.SwitchOnList();
    NoSimCard(h.fake);
    HeldPauseClock clock(1); // no pause of 1 ms: nothing is held
    platform::SetClock(&clock);
    ASSERT_TRUE(h.RaiseList({harness::Product("a1010", kPort)}));
    const bool idle = h.WaitIdle();
    const int64_t paused = clock.PauseMs();
    h.Destroy();
    platform::SetClock(&h.clock.Clock());
    ASSERT_TRUE(idle);
    // The no-SIM pause (3000 ms); the SIM is ready at the first look.
    EXPECT_EQ(paused, 3000);
    EXPECT_EQ(h.init.Codes(), (std::vector<int>{12, 0, 2, 0, 16}));
}
