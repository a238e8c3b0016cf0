// The time a UIM card gets to appear in DetectSim: whole wall-clock seconds
// counted from the same start as the overall limit, so where the start falls
// within its second and how long the first failed tries took decide whether
// one more try is made.
#include "DeviceMgrHarness.h"

using harness::Access;
using harness::Harness;

namespace {

struct UimCase {
    int64_t startPhaseMs; // where the start falls within its wall-clock second
    int busyTries;        // tries failing with error 10002 (100 ms each) before the card answers
    size_t noCardAsks;    // answers "no card" until the wait ends
    int64_t lastAskMs;    // time of the last try after the start
};

std::ostream& operator<<(std::ostream& os, const UimCase& c)
{
    return os << "{phase " << c.startPhaseMs << " ms, busy " << c.busyTries << "}";
}

class UimAllowance : public ::testing::TestWithParam<UimCase> {};

} // namespace

TEST_P(UimAllowance, CountsWholeSecondsFromTheStart)
{
    const UimCase c = GetParam();
    Harness h;
    Access::SetDevicePresent(*h.mgr, true);
    h.clock.Clock().Advance((1000 + c.startPhaseMs - platform::NowMs() % 1000) % 1000);
    ASSERT_EQ(platform::NowMs() % 1000, c.startPhaseMs);
    h.fake.command.cardType = [] { return 1; };
    int busy = c.busyTries;
    std::vector<int64_t> noCard;
    h.fake.command.getSimStatus = [&](int* s, int* e) {
        if (busy > 0) {
            --busy;
            *e = 10002;
            return false;
        }
        noCard.push_back(platform::NowMs());
        *s = 0;
        *e = 0;
        return true;
    };
    const int64_t start = platform::NowMs();
    EXPECT_EQ(Access::DetectSim(*h.mgr), 2);
    ASSERT_EQ(noCard.size(), c.noCardAsks);
    EXPECT_EQ(noCard.back() - start, c.lastAskMs);
    for (size_t i = 1; i < noCard.size(); ++i)
        EXPECT_EQ(noCard[i] - noCard[i - 1], 2000);
    // The wait ends at the first check that finds more than 30 whole seconds.
    const int64_t secondsAtStop = (start + c.lastAskMs) / 1000 - start / 1000;
    const int64_t secondsAtLastGo = (start + c.lastAskMs - 2000) / 1000 - start / 1000;
    EXPECT_GT(secondsAtStop, 30);
    EXPECT_LE(secondsAtLastGo, 30);
}

INSTANTIATE_TEST_SUITE_P(Table, UimAllowance,
                         ::testing::Values(
                             // Tries at 0, 2 ... 30 s: the check at 30 s still finds 30 whole seconds.
                             UimCase{0, 0, 17, 32000},
                             // Tries at 0.1 s, 2.1 s ...: at 30.1 s only 30 whole seconds have passed, so
                             // one more try is made (a millisecond count would have stopped at 30.1 s).
                             UimCase{0, 1, 17, 32100}, UimCase{0, 9, 17, 32900},
                             // Tries at 1 s, 3 s ...: 31 whole seconds at the check after 29 s.
                             UimCase{0, 10, 16, 31000},
                             // A start late in its second: the second boundary comes 1 ms later.
                             UimCase{999, 0, 17, 32000}, UimCase{999, 1, 16, 30100}),
                         [](const ::testing::TestParamInfo<UimCase>& info) {
                             return "Phase" + std::to_string(info.param.startPhaseMs) + "MsBusy" +
                                    std::to_string(info.param.busyTries);
                         });

TEST(UimAllowanceSimCard, NoCardEndsTheWaitAtOnce)
{
    Harness h;
    Access::SetDevicePresent(*h.mgr, true);
    h.fake.command.getSimStatus = [](int* s, int* e) {
        *s = 0;
        *e = 0;
        return true;
    };
    EXPECT_EQ(Access::DetectSim(*h.mgr), 2);
    EXPECT_EQ(h.fake.calls.Count("GetSimStatus"), 1);
}
