// The steps of the initialisation one by one: the SIM status wait, the
// code-request query and the notice fan-out.
#include <stdexcept>

#include "DeviceMgrHarness.h"
#include "ParamNames.h"

using harness::Access;
using harness::Harness;

namespace {

// Calls the steps directly through Access, with no device list and no init thread, so return
// values and virtual times can be checked exactly. The device has to be marked present first: with
// the flag off, DetectSim returns 0 and DetectSimUsedPin returns 3 without a single query.
class InitSteps : public ::testing::Test {
protected:
    InitSteps() { Access::SetDevicePresent(*h.mgr, true); }

    // GetSimStatus fails every time with the error.
    void SimStatusFails(int error)
    {
        // Leaves the status unwritten, so the outcome depends on the error alone.
        h.fake.command.getSimStatus = [error](int*, int* e) {
            *e = error;
            return false;
        };
    }
    void PinQuery(bool answer, int value, int error)
    {
        // Captures the values by copy, because the stub runs after PinQuery has returned. It also
        // checks that the manager passes 0 as the first argument.
        h.fake.command.queryPinRequest = [=](int zero, int* v, int* e) {
            EXPECT_EQ(zero, 0);
            *v = value;
            *e = error;
            return answer;
        };
    }

    Harness h;
};

struct StatusCase {
    int status;
    int answer;
};

// Lets GoogleTest print the values of a failing case instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const StatusCase& c)
{
    return os << "{status " << c.status << ", answer " << c.answer << "}";
}

class DetectSimStatus : public ::testing::TestWithParam<StatusCase> {};

} // namespace

TEST_P(DetectSimStatus, MapsTheStatus)
{
    Harness h;
    Access::SetDevicePresent(*h.mgr, true);
    const int status = GetParam().status;
    h.fake.command.getSimStatus = [status](int* s, int* e) {
        *s = status;
        *e = 0;
        return true;
    };
    EXPECT_EQ(Access::DetectSim(*h.mgr), GetParam().answer);
    EXPECT_EQ(h.fake.calls.Count("GetSimStatus"), 1);
    // Each acquired notify service has to be given back, whichever status the modem reports.
    EXPECT_EQ(h.host.notify.Acquired(), h.host.notify.Released()) << "the notify service is released";
}

// 0 and 255 both mean no card and give 2, 240 gives 1, and the remaining values give 3, including
// the negative one. InitFlow shows 3 logged as SIM_OK, and 2 leading to the no-SIM notices.
INSTANTIATE_TEST_SUITE_P(All, DetectSimStatus,
                         ::testing::Values(StatusCase{0, 2}, StatusCase{255, 2}, StatusCase{240, 1}, StatusCase{1, 3},
                                           StatusCase{7, 3}, StatusCase{-1, 3}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                             // Test names may hold only letters, digits and underscores, so a
                             // value such as -1 cannot be put in as it stands.
                             return "Status" + testsupport::ParamName(info.param.status) + "Gives" +
                                    testsupport::ParamName(info.param.answer);
                         });

TEST_F(InitSteps, DetectSimStartsFromStatus255)
{
    int seen = -1;
    h.fake.command.getSimStatus = [&](int* s, int* e) {
        // Reads the variable before writing to it. The preset of 255 means that a query which
        // succeeds without filling in the status counts as no card.
        seen = *s;
        *s = 1;
        *e = 0;
        return true;
    };
    Access::DetectSim(*h.mgr);
    EXPECT_EQ(seen, 255);
}

// Pairs an error of the failed status query with the virtual time that passes until the next one.
struct FailureCase {
    int error;
    int pauseMs;
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c)
{
    return os << "{error " << c.error << ", pause " << c.pauseMs << " ms}";
}

class DetectSimFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DetectSimFailure, RetriesWithThePauseOfTheErrorForSixtySeconds)
{
    Harness h;
    Access::SetDevicePresent(*h.mgr, true);
    std::vector<int64_t> asks;
    const int error = GetParam().error;
    h.fake.command.getSimStatus = [&](int*, int* e) {
        asks.push_back(platform::NowMs());
        *e = error;
        return false;
    };
    const int64_t start = platform::NowMs();
    EXPECT_EQ(Access::DetectSim(*h.mgr), 0);
    const int64_t total = platform::NowMs() - start;
    // The time limit is looked at between questions, so the wait overruns by up to one pause. With
    // error 14 the upper bound is 61000 + 2000 = 63000 ms.
    EXPECT_GT(total, 60000);
    EXPECT_LE(total, 61000 + GetParam().pauseMs);
    ASSERT_GE(asks.size(), 2u);
    EXPECT_EQ(asks[1] - asks[0], GetParam().pauseMs);
    // The count is worked out from 61 s, not 60. With a pause of 100 ms that gives 610 questions,
    // give or take 2; stopping right after 60 s would give about 601 and fail.
    const size_t expected = static_cast<size_t>(61000 / GetParam().pauseMs);
    EXPECT_NEAR(static_cast<double>(asks.size()), static_cast<double>(expected), 2.0);
}

// 10002 and 14 have pauses of their own, and the other errors tried here share 200 ms. Error 0 is
// in the list because a query that returns false is retried even when it names no error.
INSTANTIATE_TEST_SUITE_P(All, DetectSimFailure,
                         ::testing::Values(FailureCase{10002, 100}, FailureCase{14, 2000}, FailureCase{1, 200},
                                           FailureCase{0, 200}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return "Error" + testsupport::ParamName(info.param.error) + "Pauses" +
                                    testsupport::ParamName(info.param.pauseMs) + "Ms";
                         });

TEST_F(InitSteps, DetectSimWithoutCommandObject)
{
    h.fake.commandAvailable = false;
    EXPECT_EQ(Access::DetectSim(*h.mgr), 0);
    EXPECT_TRUE(h.Logged("m_pDetectDev->CreateUniCommInstance() == NULL."));
    EXPECT_EQ(h.LoggedLevel("m_pDetectDev->CreateUniCommInstance() == NULL."), 2);
}

TEST_F(InitSteps, DetectSimWithoutNotifyServiceDoesNotAskTheModem)
{
    h.host.notifyAvailable = false;
    EXPECT_EQ(Access::DetectSim(*h.mgr), 0);
    EXPECT_EQ(h.LoggedLevel("Not found NotifyServicePlugin"), 2);
    // The notify service is looked up before the first question, so a missing one costs no modem
    // command and no waiting time.
    EXPECT_EQ(h.fake.calls.Count("GetSimStatus"), 0);
}

TEST_F(InitSteps, DetectSimStopsWhenTheDeviceGoesOrTheManagerStops)
{
    SimStatusFails(14);
    int asks = 0;
    h.fake.command.getSimStatus = [&](int*, int* e) {
        // The device goes during the third question, which still fails with a retryable error. A
        // fourth question would mean that the flag is not looked at again after a failure.
        if (++asks == 3)
            Access::SetDevicePresent(*h.mgr, false);
        *e = 14;
        return false;
    };
    EXPECT_EQ(Access::DetectSim(*h.mgr), 0);
    EXPECT_EQ(asks, 3);

    // With the flag off from the start there is not even a first question.
    Access::SetDevicePresent(*h.mgr, false);
    asks = 0;
    EXPECT_EQ(Access::DetectSim(*h.mgr), 0);
    EXPECT_EQ(asks, 0);
}

TEST_F(InitSteps, UimCardWithoutCardIsAskedEveryTwoSecondsUpToThirty)
{
    // With the default card type, DetectSimStatus expects a single question for status 0. Card
    // type 1 makes the same answer worth asking again.
    h.fake.command.cardType = [] { return 1; };
    std::vector<int64_t> asks;
    h.fake.command.getSimStatus = [&](int* s, int* e) {
        asks.push_back(platform::NowMs());
        *s = 0;
        *e = 0;
        return true;
    };
    EXPECT_EQ(Access::DetectSim(*h.mgr), 2);
    ASSERT_EQ(asks.size(), 17u) << "at 0, 2, ... 32 s: the last try after 30.0 s had passed";
    for (size_t i = 1; i < asks.size(); ++i)
        EXPECT_EQ(asks[i] - asks[i - 1], 2000);
}

TEST_F(InitSteps, UimCardThatAppearsIsFound)
{
    h.fake.command.cardType = [] { return 1; };
    int asks = 0;
    // The first three answers are 0 and the fourth is 1, which ends the polling at once with the
    // result of a usable SIM.
    h.fake.command.getSimStatus = [&](int* s, int* e) {
        *s = ++asks < 4 ? 0 : 1;
        *e = 0;
        return true;
    };
    EXPECT_EQ(Access::DetectSim(*h.mgr), 3);
    EXPECT_EQ(asks, 4);
}

struct PinCase {
    bool answer;
    int value;
    int error;
    int expected;
};

std::ostream& operator<<(std::ostream& os, const PinCase& c)
{
    return os << "{" << (c.answer ? "answered" : "failed") << ", value " << c.value << ", error " << c.error
              << ", expected " << c.expected << "}";
}

class PinRequest : public ::testing::TestWithParam<PinCase> {};

// The flag is set so that the answer comes from the query and not from the early exit for a
// missing device.
TEST_P(PinRequest, MapsTheAnswer)
{
    Harness h;
    Access::SetDevicePresent(*h.mgr, true);
    const PinCase c = GetParam();
    h.fake.command.queryPinRequest = [c](int, int* v, int* e) {
        *v = c.value;
        *e = c.error;
        return c.answer;
    };
    EXPECT_EQ(Access::DetectSimUsedPin(*h.mgr), c.expected);
    // None of these answers is retried. The one error that is, a failed query with 14, has its own
    // tests below.
    EXPECT_EQ(h.fake.calls.Count("QueryPinRequest"), 1);
}

// When the query is answered, the value decides and the error is ignored: 8 gives 1, the others
// give 0, even 9 with error 14. When it fails, the error decides and the value is ignored: 10 and
// 13 give 1, while 99 and 0 give 3, even with value 8.
INSTANTIATE_TEST_SUITE_P(All, PinRequest,
                         ::testing::Values(PinCase{true, 8, 0, 1}, PinCase{true, 0, 0, 0}, PinCase{true, 1, 0, 0},
                                           PinCase{true, 9, 14, 0}, PinCase{false, 0, 10, 1}, PinCase{false, 0, 13, 1},
                                           PinCase{false, 0, 99, 3}, PinCase{false, 8, 0, 3}),
                         [](const ::testing::TestParamInfo<PinCase>& info) {
                             const PinCase& c = info.param;
                             return std::string(c.answer ? "Answered" : "Failed") + "Value" +
                                    testsupport::ParamName(c.value) + "Error" + testsupport::ParamName(c.error) +
                                    "Gives" + testsupport::ParamName(c.expected);
                         });

TEST_F(InitSteps, PinRequestNotReadyRetriesEverySecondForThirtySeconds)
{
    PinQuery(false, 0, 14);
    const int64_t start = platform::NowMs();
    EXPECT_EQ(Access::DetectSimUsedPin(*h.mgr), 3);
    EXPECT_GT(platform::NowMs() - start, 30000);
    EXPECT_LE(platform::NowMs() - start, 32000);
    // One question a second from 0 to 30 s makes 31. The bounds allow two more for the overrun
    // past the limit.
    const int asks = h.fake.calls.Count("QueryPinRequest");
    EXPECT_GE(asks, 31);
    EXPECT_LE(asks, 33);
}

TEST_F(InitSteps, PinRequestNotReadyThenAnswered)
{
    int asks = 0;
    h.fake.command.queryPinRequest = [&](int, int* v, int* e) {
        *v = 8;
        *e = 14;
        // The first four calls write value 8 too but return false, so they must not be taken as an
        // answer. The fifth returns true with error 14 still written, which shows that the return
        // value decides.
        return ++asks == 5;
    };
    EXPECT_EQ(Access::DetectSimUsedPin(*h.mgr), 1);
    EXPECT_EQ(asks, 5);
}

TEST_F(InitSteps, PinRequestWithoutCommandOrDevice)
{
    h.fake.commandAvailable = false;
    EXPECT_EQ(Access::DetectSimUsedPin(*h.mgr), 3);
    // The command object is brought back before the device is removed, so each of the two
    // conditions is tested alone.
    h.fake.commandAvailable = true;
    Access::SetDevicePresent(*h.mgr, false);
    EXPECT_EQ(Access::DetectSimUsedPin(*h.mgr), 3);
    EXPECT_EQ(h.fake.calls.Count("QueryPinRequest"), 0);
}

// A command object with the command face only: its SIM face cannot be reached.
class CommandFaceOnly : public IUniComm {
public:
// Fills the unnamed positions of the interface. override makes the compiler reject a number that
// IUniComm does not declare. The numbering skips the named methods: the eight from QueryPinRequest
// to AutoCheckSimLock take 3 to 10, so the placeholders go on at 11.
#define DMP_NOTHING(n)                                                                                                 \
    void Reserved##n() override {}
    DMP_NOTHING(1)
    DMP_NOTHING(2)
    bool QueryPinRequest(int, int* value, int* error) override
    {
        // A query that got through would be answered with 8 and give 1. The expected 3 and a count
        // of 0 together show that it was not made.
        ++m_nQueries;
        *value = 8;
        *error = 0;
        return true;
    }
    bool GetPinInfo(unsigned char, unsigned char*, unsigned char*, int*, int*) override
    {
        return false;
    }
    bool VerifyPin(unsigned char, const char*, unsigned char*, int*) override
    {
        return false;
    }
    bool ChangePin(unsigned char, const char*, const char*, int*) override
    {
        return false;
    }
    bool EnablePin(unsigned char, const char*, int*) override
    {
        return false;
    }
    bool DisablePin(unsigned char, const char*, int*) override
    {
        return false;
    }
    bool UnblockPin(unsigned char, const char*, const char*, unsigned char*, int*) override
    {
        return false;
    }
    bool AutoCheckSimLock(int*, unsigned char*, int*) override
    {
        return false;
    }
    DMP_NOTHING(11)
    DMP_NOTHING(12)
    DMP_NOTHING(13)
    DMP_NOTHING(14)
    DMP_NOTHING(15)
    DMP_NOTHING(16)
    DMP_NOTHING(17)
    DMP_NOTHING(18)
    DMP_NOTHING(19)
    DMP_NOTHING(20)
    DMP_NOTHING(21)
    DMP_NOTHING(22)
    DMP_NOTHING(23)
    DMP_NOTHING(24)
    DMP_NOTHING(25)
    DMP_NOTHING(26)
    DMP_NOTHING(27)
    DMP_NOTHING(28)
    DMP_NOTHING(29)
    DMP_NOTHING(30)
    DMP_NOTHING(31)
    DMP_NOTHING(32)
    DMP_NOTHING(33)
    DMP_NOTHING(34)
    bool GetSimStatus(int*, int*) override
    {
        return false;
    }
    DMP_NOTHING(36)
    DMP_NOTHING(37)
    DMP_NOTHING(38)
    bool ImsiDetach(int*) override
    {
        return false;
    }
    DMP_NOTHING(40)
    bool Restart(int*) override
    {
        return false;
    }
    DMP_NOTHING(42)
    DMP_NOTHING(43)
    DMP_NOTHING(44)
    DMP_NOTHING(45)
    bool GprsDetach(int, int*) override
    {
        return false;
    }
#undef DMP_NOTHING

    int m_nQueries = 0;
};

// Hands out the address of its own member and gives no ownership away, so the fake has to outlive
// the manager that uses it.
class CommandFaceOnlyDetectDev : public testsupport::FakeDetectDev {
public:
    IUniComm* CreateUniCommInstance() override { return &m_command; }
    CommandFaceOnly m_command;
};

TEST_F(InitSteps, PinRequestWithoutTheSimFaceAnswersUnknownAndAsksNothing)
{
    // The command object is reached through its SIM face: without that face
    // there is nothing to ask.
    CommandFaceOnlyDetectDev fake;
    // Has to come before mgr is constructed, because a manager takes its detection object from the
    // module when it is built.
    testsupport::SetFakeDetectDev(&fake);
    CDeviceMgrImpl mgr;
    mgr.SetHost(&h.host);
    Access::SetDevicePresent(mgr, true);
    EXPECT_EQ(Access::DetectSimUsedPin(mgr), 3);
    EXPECT_EQ(fake.m_command.m_nQueries, 0);
    // Puts the fixture's fake back before the local one goes out of scope, so the module is not
    // left with a pointer to a destroyed object.
    testsupport::SetFakeDetectDev(&h.fake);
}

TEST_F(InitSteps, CheckPinWithCodeNeededButDeviceGoneStopsBeforeNotice13)
{
    h.mgr->m_nSimState.store(1);
    // Answered with a value other than 8, so CheckPin decides that a code is needed and heads for
    // notice 13.
    PinQuery(true, 0, 0);
    h.init.onNotice = [&](int enNotify, intptr_t) {
        // Removes the device in the middle of the step: 16 is sent first and 13 would follow.
        // CheckPin has to look at the flag again after 16. The pending flag is already set by
        // then, while the gate is not yet open.
        if (enNotify == NOTIFY_PHASE_END)
            Access::SetDevicePresent(*h.mgr, false);
    };
    Access::CheckPin(*h.mgr);
    EXPECT_EQ(h.init.Codes(), std::vector<int>{16});
    EXPECT_TRUE(Access::PinPending(*h.mgr));
    EXPECT_FALSE(Access::Ready(*h.mgr));
    EXPECT_FALSE(h.Logged("Going input pin CDeviceMgrImpl::CheckPin()"));
}

TEST_F(InitSteps, ActiveDeviceWithoutDetectionModule)
{
    // A manager built while the module hands out no object.
    testsupport::SetFakeDetectDev(nullptr);
    CDeviceMgrImpl bare;
    bare.SetHost(&h.host);
    const PRODUCT_INFO product = harness::Product("x", 1);
    EXPECT_EQ(Access::ActiveDevice(bare, &product), 0);
    // Marks the device present, so the failures below come from the missing detection object and
    // not from the early exit for a missing device.
    Access::SetDevicePresent(bare, true);
    EXPECT_EQ(Access::DetectSim(bare), 0);
    EXPECT_EQ(Access::DetectSimUsedPin(bare), 3);
}

TEST_F(InitSteps, ActiveDeviceAnswers)
{
    const PRODUCT_INFO product = harness::Product("x", 1);
    // Activation answers are not passed on as they are: apart from 0 and 2, which keep their
    // meaning of failed and in use, the values tried here count as success, including a negative
    // one.
    for (int answer : {1, 3, -7}) {
        h.fake.activateDevice = [answer](const PRODUCT_INFO*) { return answer; };
        EXPECT_EQ(Access::ActiveDevice(*h.mgr, &product), 1) << answer;
    }
    h.fake.activateDevice = [](const PRODUCT_INFO*) { return 0; };
    EXPECT_EQ(Access::ActiveDevice(*h.mgr, &product), 0);
    h.fake.activateDevice = [](const PRODUCT_INFO*) { return 2; };
    EXPECT_EQ(Access::ActiveDevice(*h.mgr, &product), 2);
}

TEST_F(InitSteps, InitDeviceWithoutRecordStartsNothing)
{
    Access::InitDevice(*h.mgr, nullptr);
    EXPECT_TRUE(h.WaitIdle());
    // The null record is turned away before a thread starts, so activation never sees it.
    EXPECT_EQ(h.fake.calls.Count("ActivateDevice"), 0);
}

TEST_F(InitSteps, NoticeFanOutStopsOnceDestructionHasBegun)
{
    harness::InitRecorder second;
    h.mgr->RegisterInitCallback(&second);
    // The first subscriber sets the exit flag from inside its own callback. The flag therefore has
    // to be looked at between two subscribers; a single look before the loop would still notify
    // the second one.
    h.init.onNotice = [&](int, intptr_t) { Access::SetExiting(*h.mgr, true); };
    h.mgr->DevInitEvent(16, 0);
    EXPECT_EQ(h.init.Codes(), std::vector<int>{16});
    EXPECT_TRUE(second.Codes().empty());
}
