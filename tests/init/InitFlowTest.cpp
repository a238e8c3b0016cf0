// The initialisation flows end to end: a device list from the detection
// module, the switch to its device, the init thread and its notices, in
// virtual time.
#include <condition_variable>
#include <stdexcept>

#include "DeviceMgrHarness.h"

using harness::Access;
using harness::Harness;

namespace {

constexpr int kPort = 3;

// Shared fixture for the flows. Its constructor has the harness switch to the listed device when
// the list notice arrives, so raising a list is enough to start an initialisation. The default
// argument keeps it default-constructible, which TEST_F needs.
class InitFlow : public ::testing::Test {
protected:
    explicit InitFlow(const std::string& runInfo = std::string()) : h(runInfo) { h.SwitchOnList(); }

    // One modem plugged in; returns once every worker has finished.
    void PlugIn()
    {
        // A failed ASSERT here leaves only this helper. The calling test still runs its own
        // expectations, so the first failure reported is the one to read.
        ASSERT_TRUE(h.RaiseList({harness::Product("a1010", kPort, 11)}));
        ASSERT_TRUE(h.WaitIdle());
    }

    void SimStatus(int status)
    {
        // The status is captured by value because the hook runs on a worker after this function
        // has returned.
        h.fake.command.getSimStatus = [status](int* s, int* e) {
            *s = status;
            *e = 0;
            return true;
        };
    }

    // The harness outlives a test's body while many hooks capture the body's locals by reference,
    // so no worker may still be inside such a hook when the body returns.
    Harness h;
};

// Modem that reports a SIM lock. Both halves are needed to reach notice 19: the lower-case y in
// the run settings and state 2 from the command.
class SimLockFlow : public InitFlow {
protected:
    SimLockFlow() : InitFlow("otksl_auto_check=y\n")
    {
        h.fake.command.autoCheckSimLock = [](int* state, unsigned char*, int*) {
            *state = 2;
            return true;
        };
    }
};

using V = std::vector<int>;

} // namespace

TEST_F(InitFlow, ModemWithoutPinCompletes)
{
    PlugIn();
    // Notice 12 is the device list and the rest comes from the initialisation. The closing 0, 0,
    // 16 is the same sequence that an accepted PIN raises later in PinToEnterWrongThenRightCode.
    EXPECT_EQ(h.init.Codes(), (V{12, 0, 14, 0, 0, 16}));
    EXPECT_EQ(h.events.Codes(), V{20509});
    EXPECT_TRUE(Access::Ready(*h.mgr));
    EXPECT_TRUE(Access::DevicePresent(*h.mgr));
    EXPECT_TRUE(Access::Initializing(*h.mgr)) << "stays set after a successful run";
    EXPECT_FALSE(Access::PinPending(*h.mgr));
    EXPECT_EQ(h.mgr->m_nSimState.load(), 1);
    EXPECT_EQ(h.fake.calls.Count("ActivateDevice"), 1);
    EXPECT_TRUE(h.Logged("Into CDeviceMgrImpl::InitDevThreadProc()"));
    EXPECT_TRUE(h.Logged("CheckPin( in CDeviceMgrImpl::InitDevThreadProc() --> SIM_OK"));
    EXPECT_TRUE(h.Logged("Into DetectSimUsedPin() == STAT_PASS"));

    // From now on the modem's events reach the subscribers.
    h.events.Clear();
    h.fake.Raise(20001, nullptr);
    EXPECT_EQ(h.events.Codes(), V{20001});
}

TEST_F(InitFlow, ActivationGetsItsOwnCopyOfTheRecord)
{
    PRODUCT_INFO seen{};
    h.fake.activateDevice = [&](const PRODUCT_INFO* device) {
        // Copies the whole record during the call, so the checks below do not depend on how long
        // the pointer stays valid.
        seen = *device;
        return 1;
    };
    PlugIn();
    EXPECT_STREQ(seen.szDeviceId, "a1010");
    EXPECT_EQ(seen.iPort, kPort);
    EXPECT_EQ(seen.iExtra, 11);
}

// Two rules at once: starting an initialisation must clear a stale ready flag, and 20101 passes
// even while the gate is closed. If the flag were not cleared, 20001 would come first and the list
// would be 20001, 20101, 20509.
TEST_F(InitFlow, EventsAreHeldBackWhileTheDeviceInitialises)
{
    h.fake.activateDevice = [&](const PRODUCT_INFO*) {
        h.fake.Raise(20001, nullptr);
        h.fake.Raise(20101, nullptr);
        return 1;
    };
    Access::SetReady(*h.mgr, true); // left over from an earlier device
    PlugIn();
    EXPECT_EQ(h.events.Codes(), (V{20101, 20509}));
}

// Runs in two stages: initialisation stops with the PIN pending and no 20509, then VerifyPin from
// the test's thread either leaves it waiting or sets off the rest.
TEST_F(InitFlow, PinToEnterWrongThenRightCode)
{
    h.fake.command.queryPinRequest = [](int, int* value, int* error) {
        *value = 0;
        *error = 0;
        return true;
    };
    // Atomic because the test's thread sets it through verifyPin while a worker reads it through
    // getPinState.
    std::atomic<bool> pinAccepted{false};
    h.fake.command.getPinState = [&](unsigned char* state, unsigned char*, char*, int*) {
        *state = pinAccepted ? 0 : 1;
        return true;
    };
    PlugIn();
    // The run stops at 13 with 16 already raised, so 16 alone does not mean that the device is
    // complete; 20509 does.
    EXPECT_EQ(h.init.Codes(), (V{12, 0, 16, 13}));
    EXPECT_EQ(h.init.Notices().back().data, 13);
    EXPECT_TRUE(Access::PinPending(*h.mgr));
    EXPECT_TRUE(Access::Ready(*h.mgr)) << "events pass while the user types the code";
    EXPECT_TRUE(h.events.Codes().empty());
    EXPECT_TRUE(h.Logged("Into DetectSimUsedPin() == other"));
    EXPECT_TRUE(h.Logged("Going input pin CDeviceMgrImpl::CheckPin()"));

    h.fake.Raise(20002, nullptr);
    EXPECT_EQ(h.events.Codes(), V{20002});

    // A wrong code: the attempts left are written and the device keeps waiting.
    h.fake.command.verifyPin = [&](unsigned char, const char* pin, unsigned char* attempts, int* code) {
        if (std::string(pin) != "1234") {
            *attempts = 2;
            *code = 16;
            return false;
        }
        // Must be set before the hook returns: the re-check that follows an accepted code asks for
        // the PIN state again and has to read 0, not 1.
        pinAccepted = true;
        *attempts = 3;
        return true;
    };
    unsigned char attempts = 0;
    int code = 0;
    EXPECT_FALSE(h.mgr->VerifyPin(0, "0000", &attempts, &code));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(code, 16);
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_TRUE(Access::PinPending(*h.mgr));
    EXPECT_EQ(h.events.Codes(), V{20002});

    // The right code: the SIM re-check completes the initialisation.
    h.init.Clear();
    EXPECT_TRUE(h.mgr->VerifyPin(0, "1234", &attempts, &code));
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_EQ(h.init.Codes(), (V{0, 0, 16}));
    // Only the init notices were cleared, so the event list still holds 20002 from the first stage
    // and 20509 is the sole addition.
    EXPECT_EQ(h.events.Codes(), (V{20002, 20509}));
    EXPECT_FALSE(Access::PinPending(*h.mgr));
    EXPECT_TRUE(Access::Ready(*h.mgr));
}

// Statuses 0 and 255 must end alike. Each gets a fresh harness, so call counts and recorded codes
// start from zero in both rounds.
TEST(InitFlowNoSim, NoSimCard)
{
    for (int status : {0, 255}) {
        SCOPED_TRACE(status);
        Harness local;
        local.SwitchOnList();
        std::vector<int64_t> times;
        // The init capture copies the current handler before the assignment replaces it. Without
        // that forwarding call nothing would switch to the device and the flow would end at notice
        // 12.
        local.init.onNotice = [&, switcher = local.init.onNotice](int enNotify, intptr_t data) {
            times.push_back(platform::NowMs());
            switcher(enNotify, data);
        };
        local.fake.command.getSimStatus = [status](int* s, int* e) {
            *s = status;
            *e = 0;
            return true;
        };
        ASSERT_TRUE(local.RaiseList({harness::Product("a1010", kPort)}));
        ASSERT_TRUE(local.WaitIdle());
        // An ASSERT, since the indexes below rely on this order: times[2] belongs to notice 2 and
        // times[3] to the 0 after it.
        ASSERT_EQ(local.init.Codes(), (V{12, 0, 2, 0, 16}));
        ASSERT_EQ(times.size(), 5u);
        EXPECT_GE(times[3] - times[2], 3000) << "from the no-SIM notice to the completion's notice 0";
        ASSERT_EQ(local.events.Codes(), (V{20509, 20507}));
        // The second event is 20507, and it carries 255 even in the round where the modem answered
        // 0.
        EXPECT_EQ(local.events.Events()[1].simState, 255);
        EXPECT_EQ(local.fake.calls.Count("GetSimStatus"), 1) << "a SIM card is asked once";
        EXPECT_EQ(local.fake.calls.Count("QueryPinRequest"), 0);
        EXPECT_TRUE(local.Logged("No sim in CDeviceMgrImpl::InitDevThreadProc()"));
    }
}

// With card type 1 a status of 0 is asked again instead of being accepted at once, and the notice
// is 6 where the other card gives 2.
TEST_F(InitFlow, NoUimCardIsAskedForThirtySeconds)
{
    h.fake.command.cardType = [] { return 1; };
    SimStatus(0);
    std::vector<int64_t> asks;
    h.fake.command.getSimStatus = [&](int* s, int* e) {
        asks.push_back(platform::NowMs());
        *s = 0;
        *e = 0;
        return true;
    };
    PlugIn();
    EXPECT_EQ(h.init.Codes(), (V{12, 0, 6, 0, 16}));
    ASSERT_GE(asks.size(), 2u);
    // Asking every 2000 ms for 30 s gives 30000 / 2000 = 15 gaps, so 16 asks, with one either way
    // allowed. At 17 asks the 16 gaps span 32000 ms, the limit checked next.
    EXPECT_GE(asks.size(), 15u);
    EXPECT_LE(asks.size(), 17u);
    EXPECT_LE(asks.back() - asks.front(), 32000);
    EXPECT_GE(asks[1] - asks[0], 2000);
    EXPECT_EQ(h.events.Codes(), (V{20509, 20507}));
}

// Status 240 bypasses the PIN query but still reaches the SIM record check, so the notices match
// those of an ordinary run and only the call counts tell the two apart.
TEST_F(InitFlow, Status240GoesToTheSimLockCheck)
{
    SimStatus(240);
    PlugIn();
    EXPECT_EQ(h.init.Codes(), (V{12, 0, 14, 0, 0, 16}));
    EXPECT_EQ(h.mgr->m_nSimState.load(), 240);
    EXPECT_EQ(h.fake.calls.Count("QueryPinRequest"), 0);
    EXPECT_EQ(h.fake.calls.Count("CheckSimRecord"), 1);
    EXPECT_EQ(h.events.Codes(), V{20509});
}

// A status with no special handling, such as 7, takes the ordinary path. Unlike 240 it still leads
// to the PIN query.
TEST_F(InitFlow, OtherStatusIsSimOk)
{
    SimStatus(7);
    PlugIn();
    EXPECT_TRUE(h.Logged("CheckPin( in CDeviceMgrImpl::InitDevThreadProc() --> SIM_OK"));
    EXPECT_EQ(h.fake.calls.Count("QueryPinRequest"), 1);
}

// Activation result 2 skips the PIN and SIM steps altogether, yet the gate opens and 20509 is
// still sent.
TEST_F(InitFlow, DeviceInUseIsReadyAtOnce)
{
    h.fake.activateDevice = [](const PRODUCT_INFO*) { return 2; };
    // Starts at -1 so that an event without data can be told from one that carries false.
    int presentFlag = -1;
    h.events.onEvent = [&](int code, void* data) {
        if (code == 20509 && data)
            presentFlag = *static_cast<bool*>(data) ? 1 : 0;
    };
    PlugIn();
    EXPECT_EQ(h.init.Codes(), V{12}) << "no notice at all";
    EXPECT_EQ(h.events.Codes(), V{20509});
    EXPECT_EQ(presentFlag, 1);
    EXPECT_TRUE(Access::Ready(*h.mgr));
    EXPECT_EQ(h.fake.calls.Count("GetSimStatus"), 0);
    EXPECT_TRUE(h.Logged("ActiveDevice is used!"));
}

// Result 0 gives 16 with no 0 before it, because no phase has begun, and both the initialising and
// present flags are reset.
TEST_F(InitFlow, FailedActivationReturnsToIdle)
{
    h.fake.activateDevice = [](const PRODUCT_INFO*) { return 0; };
    PlugIn();
    EXPECT_EQ(h.init.Codes(), (V{12, 16}));
    EXPECT_TRUE(h.events.Codes().empty());
    EXPECT_FALSE(Access::Initializing(*h.mgr));
    EXPECT_FALSE(Access::DevicePresent(*h.mgr));
    EXPECT_FALSE(Access::Ready(*h.mgr));
    EXPECT_TRUE(h.Logged("ActiveDevice false!"));
    EXPECT_TRUE(h.Logged("InitDevThreadProc ActiveDevice false"));
}

TEST_F(InitFlow, ActivationThatThrowsCountsAsFailed)
{
    // The explicit return type is required: a lambda that only throws is deduced as void and would
    // not convert to a hook returning int.
    h.fake.activateDevice = [](const PRODUCT_INFO*) -> int { throw std::runtime_error("module failure"); };
    PlugIn();
    EXPECT_EQ(h.init.Codes(), (V{12, 16}));
    EXPECT_TRUE(h.Logged("ActiveDevice exception!"));
}

TEST_F(InitFlow, ExceptionInsideTheInitThread)
{
    h.fake.command.getSimStatus = [](int*, int*) -> bool { throw std::runtime_error("command failure"); };
    std::vector<int64_t> times;
    // This replaces the fixture's handler without forwarding to it, so the switch to the listed
    // device has to be made here by hand.
    h.init.onNotice = [&](int enNotify, intptr_t data) {
        times.push_back(platform::NowMs());
        if (enNotify == NOTIFY_DEVICE_LIST) {
            IDeviceInfo* info = reinterpret_cast<IDeviceInfo*>(data);
            if (info->MoveFirst())
                h.mgr->SwitchToDevice(info->GetPort());
        }
    };
    PlugIn();
    EXPECT_EQ(h.init.Codes(), (V{12, 0, 9, 16}));
    ASSERT_EQ(times.size(), 4u);
    // times[2] is notice 9 and times[3] the closing 16, so the failure notice stands for at least
    // two seconds of virtual time.
    EXPECT_GE(times[3] - times[2], 2000);
    EXPECT_FALSE(Access::Initializing(*h.mgr));
    EXPECT_FALSE(Access::DevicePresent(*h.mgr));
    EXPECT_TRUE(h.events.Codes().empty());
    EXPECT_TRUE(h.Logged("InitDevThreadProc exception!"));
}

TEST_F(InitFlow, SubscriberThrowingInsideTheInitThreadIsHandledThere)
{
    auto switcher = h.init.onNotice;
    h.init.onNotice = [&](int enNotify, intptr_t data) {
        // Thrown on the init thread, out of the notice call itself. The 0 still shows in the codes
        // because the harness records a notice before it runs this handler, and the outcome equals
        // that of a throwing command.
        if (enNotify == NOTIFY_PHASE_BEGIN)
            throw std::runtime_error("subscriber failure");
        switcher(enNotify, data);
    };
    PlugIn();
    EXPECT_EQ(h.init.Codes(), (V{12, 0, 9, 16}));
    EXPECT_TRUE(h.Logged("InitDevThreadProc exception!"));
}

// Activation returns 1, but the 20102 raised during the call overrides that success: the init
// thread must look at the device again after activation and leave before asking for the SIM
// status.
TEST_F(InitFlow, DeviceRejectedWhileActivating)
{
    h.fake.activateDevice = [&](const PRODUCT_INFO*) {
        h.fake.Raise(20102, nullptr);
        return 1;
    };
    PlugIn();
    EXPECT_EQ(h.init.Count(0), 0) << "the init thread raises no notice";
    EXPECT_EQ(h.init.Codes(), (V{12, 18, 16})) << "only the device-event thread's";
    EXPECT_EQ(h.events.Codes(), V{20102});
    EXPECT_TRUE(h.Logged("Leave for no device CDeviceMgrImpl::InitDevThreadProc() 1491"));
    EXPECT_FALSE(Access::Initializing(*h.mgr));
    EXPECT_EQ(h.fake.calls.Count("GetSimStatus"), 0);
}

// Without the notify service the SIM status is never asked and stays unknown. That is not treated
// as an error, so the notices are the same as in a successful run.
TEST_F(InitFlow, NotifyServiceMissingGoesOnWithThePinCheck)
{
    h.host.notifyAvailable = false;
    PlugIn();
    EXPECT_TRUE(h.Logged("Not found NotifyServicePlugin"));
    EXPECT_TRUE(h.Logged("CheckPin( in CDeviceMgrImpl::InitDevThreadProc() --> SIM_UNKNOW"));
    EXPECT_EQ(h.fake.calls.Count("GetSimStatus"), 0);
    EXPECT_EQ(h.init.Codes(), (V{12, 0, 14, 0, 0, 16}));
    EXPECT_EQ(h.events.Codes(), V{20509});
}

TEST_F(InitFlow, PinStateUnknownCompletesAfterOneSecond)
{
    h.fake.command.queryPinRequest = [](int, int*, int* error) {
        *error = 99;
        return false;
    };
    PlugIn();
    EXPECT_TRUE(h.Logged("Into DetectSimUsedPin() == STAT_UNKNOW"));
    // One 0 fewer than in a run whose PIN state is known, which ends in 14, 0, 0, 16.
    EXPECT_EQ(h.init.Codes(), (V{12, 0, 14, 0, 16}));
    EXPECT_EQ(h.events.Codes(), V{20509});
}

// Calls InitDevice directly to overlap two initialisations. The first is held inside activation,
// so the second is certain to arrive while the init thread is busy.
TEST_F(InitFlow, RunningInitialisationRefusesASecondWithoutDisturbingIt)
{
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool release = false;
    std::vector<std::string> activated;
    h.fake.activateDevice = [&](const PRODUCT_INFO* device) {
        std::unique_lock<std::mutex> lock(mutex);
        activated.push_back(device->szDeviceId);
        entered = true;
        cv.notify_all();
        // Waiting gives up the mutex, which lets the test's thread see entered and later set
        // release. The predicate also covers a release made before the wait.
        cv.wait(lock, [&] { return release; });
        return 1;
    };
    const PRODUCT_INFO first = harness::Product("first", 1);
    const PRODUCT_INFO second = harness::Product("second", 2);
    Access::InitDevice(*h.mgr, &first);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested first, so an activation that began before this wait is not
        // missed. The ten seconds are real time, unlike the harness's virtual clock.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    // This has to return while the first run is still blocked. If it waited for that run, release
    // would never be set and the test would hang.
    Access::InitDevice(*h.mgr, &second);
    EXPECT_TRUE(h.Logged("InitDevThread StartThread false!"));
    EXPECT_EQ(h.LoggedLevel("InitDevThread StartThread false!"), 2);
    EXPECT_TRUE(Access::InitThreadRunning(*h.mgr));
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        cv.notify_all();
    }
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_EQ(activated, std::vector<std::string>{"first"});
    EXPECT_EQ(h.events.Codes(), V{20509}) << "the running initialisation finished";

    // Once it has ended the thread object takes a new task.
    Access::InitDevice(*h.mgr, &second);
    // release is still true from the first run, so this activation passes straight through the
    // hook.
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_EQ(activated, (std::vector<std::string>{"first", "second"}));
}

TEST_F(InitFlow, UnpluggedAfterCompletionClosesTheGate)
{
    PlugIn();
    h.events.Clear();
    h.init.Clear();
    // An empty list still raises notice 12, but no initialisation follows it.
    ASSERT_TRUE(h.RaiseList({}));
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_FALSE(Access::Ready(*h.mgr));
    EXPECT_FALSE(Access::DevicePresent(*h.mgr));
    EXPECT_EQ(h.init.Codes(), V{12});
    h.fake.Raise(20001, nullptr);
    EXPECT_TRUE(h.events.Codes().empty());
}

TEST_F(SimLockFlow, LockedModemRestartedOnRequest)
{
    h.init.onNotice = [&, switcher = h.init.onNotice](int enNotify, intptr_t data) {
        // The notice's data points to an int32_t that the init thread reads back once the handlers
        // return. Writing 1 asks for the restart; leaving it alone, as the next test does, lets
        // initialisation go on.
        if (enNotify == NOTIFY_SIM_LOCKED)
            *reinterpret_cast<int32_t*>(data) = 1;
        switcher(enNotify, data);
    };
    PlugIn();
    // The run ends at 19: after a restart the SIM is not examined and the PIN stays pending.
    EXPECT_EQ(h.init.Codes(), (V{12, 16, 19}));
    EXPECT_EQ(h.fake.calls.Count("Restart"), 1);
    EXPECT_TRUE(h.Logged("RestartDevice"));
    EXPECT_TRUE(Access::PinPending(*h.mgr));
    EXPECT_TRUE(h.events.Codes().empty());
    EXPECT_EQ(h.fake.calls.Count("GetSimStatus"), 0);
}

TEST_F(SimLockFlow, LockedModemWithoutRestartRequestGoesOn)
{
    PlugIn();
    // After 12, 16, 19 the codes are those of an unlocked modem, 0, 14, 0, 0, 16, and the pending
    // flag set for the lock is cleared again.
    EXPECT_EQ(h.init.Codes(), (V{12, 16, 19, 0, 14, 0, 0, 16}));
    EXPECT_EQ(h.fake.calls.Count("Restart"), 0);
    EXPECT_FALSE(Access::PinPending(*h.mgr));
    EXPECT_EQ(h.events.Codes(), V{20509});
}

TEST_F(SimLockFlow, RightPinAfterTheLockCheckStartsNoSimRecheck)
{
    // Initialisation goes on as for an unlocked modem: the code that the lock
    // check asked for is no longer awaited once the SIM is examined.
    bool accepted = false;
    // lockSeen lives in the handler and keeps its value between notices, hence mutable. accepted
    // is captured by reference because the test reads it afterwards.
    h.init.onNotice = [&, switcher = h.init.onNotice, lockSeen = false](int enNotify, intptr_t data) mutable {
        lockSeen = lockSeen || enNotify == NOTIFY_SIM_LOCKED;
        // Three 0 notices follow the lock notice, so the accepted test keeps VerifyPin to one
        // call. It runs on the init thread, in the middle of the initialisation it could disturb.
        if (lockSeen && enNotify == NOTIFY_PHASE_BEGIN && !accepted) {
            unsigned char attempts = 0;
            int code = 0;
            accepted = h.mgr->VerifyPin(0, "1234", &attempts, &code);
        }
        switcher(enNotify, data);
    };
    PlugIn();
    EXPECT_TRUE(accepted);
    EXPECT_EQ(h.fake.calls.Count("VerifyPin"), 1);
    EXPECT_EQ(h.init.Codes(), (V{12, 16, 19, 0, 14, 0, 0, 16})) << "one SIM check, the initialisation's own";
    // A re-check started by VerifyPin would raise this count to 2 or, if its thread were refused,
    // leave the log line tested below.
    EXPECT_EQ(h.fake.calls.Count("CheckSimRecord"), 1);
    EXPECT_FALSE(h.Logged("CheckSimLockThread StartThread false!"));
    EXPECT_EQ(h.events.Codes(), V{20509});
}

// The restart is requested and tried once, but a false result falls back to the ordinary flow
// instead of ending the run.
TEST_F(SimLockFlow, RestartRefusedByTheModemGoesOn)
{
    h.fake.command.restart = [](int*) { return false; };
    h.init.onNotice = [&, switcher = h.init.onNotice](int enNotify, intptr_t data) {
        if (enNotify == NOTIFY_SIM_LOCKED)
            *reinterpret_cast<int32_t*>(data) = 1;
        switcher(enNotify, data);
    };
    PlugIn();
    EXPECT_EQ(h.fake.calls.Count("Restart"), 1);
    EXPECT_EQ(h.events.Codes(), V{20509});
}

// The setting is compared case-sensitively. The modem would report state 2 here as well, so the
// missing notice 19 can only come from the check not being made.
TEST(SimLockSetting, UpperCaseYLeavesTheCheckOff)
{
    Harness h("otksl_auto_check=Y\n");
    h.SwitchOnList();
    h.fake.command.autoCheckSimLock = [](int* state, unsigned char*, int*) {
        *state = 2;
        return true;
    };
    ASSERT_TRUE(h.RaiseList({harness::Product("a1010", kPort)}));
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_EQ(h.fake.calls.Count("AutoCheckSimLock"), 0);
    EXPECT_EQ(h.init.Count(19), 0);
    EXPECT_EQ(h.events.Codes(), V{20509});
}
