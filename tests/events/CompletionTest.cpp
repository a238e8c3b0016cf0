// The completion routine, the notice-15 rule and the refusal of a second
// start while a thread object's task runs.
#include <condition_variable>
#include <stdexcept>

#include "DeviceMgrHarness.h"

using harness::Access;
using harness::Harness;

namespace {

// The constructor body runs after h is built, so the device is already present when a test starts;
// without that, the wait for the SIM would end early, as DeviceGoneEndsTheWaitWithoutNotice9
// shows. Tests that call CompleteDeviceInit run it on their own thread and can check at once.
// Tests that start it on a worker call WaitIdle before they read the recorders.
class Completion : public ::testing::Test {
protected:
    Completion() { Access::SetDevicePresent(*h.mgr, true); }
    Harness h;
};

// Holds a subscriber inside its callback until released.
class Gate {
public:
    // Reports the arrival before it blocks, so the test knows the worker is held. There is no time
    // limit here, so a test has to call Open before WaitIdle. If Open came first, the predicate is
    // already true and the call passes straight through.
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bEntered = true;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_bOpen; });
    }
    // Gives up after ten seconds and returns false, so a callback that never comes fails the
    // test's ASSERT instead of hanging it.
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_bEntered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    // Both flags are guarded by m_mutex and go from false to true once, which makes a gate good
    // for one use. They share m_cv, hence notify_all and a predicate on each wait.
    bool m_bEntered = false;
    bool m_bOpen = false;
};

} // namespace

TEST_F(Completion, ReadySimCompletesAndAnnounces20509)
{
    // The state starts at 255, which would add event 20507 to the list; 1 keeps the expected
    // events down to 20509.
    h.mgr->m_nSimState.store(1);
    Access::SetPinPending(*h.mgr, true);
    Access::CompleteDeviceInit(*h.mgr);
    EXPECT_EQ(h.init.Codes(), (std::vector<int>{0, 16}));
    EXPECT_EQ(h.events.Codes(), std::vector<int>{20509});
    EXPECT_EQ(h.events.Events()[0].data, nullptr);
    EXPECT_TRUE(Access::Ready(*h.mgr));
    EXPECT_FALSE(Access::PinPending(*h.mgr));
}

// Notice 16 comes before the ready flag: an event the module raises from
// inside it is still held back by the gate.
TEST_F(Completion, NoticeSixteenComesBeforeReadyAndGatesEventsRaisedFromIt)
{
    h.mgr->m_nSimState.store(1);
    std::atomic<int> seen{0};
    // This flag and raisedAnswer start with the values that fail the test, so the checks pass only
    // if the callback has really set them.
    std::atomic<bool> readyAtNotice{true};
    std::atomic<bool> raisedAnswer{false};
    h.init.onNotice = [&](int enNotify, intptr_t) {
        if (enNotify != 16)
            return;
        ++seen;
        readyAtNotice = Access::Ready(*h.mgr);
        raisedAnswer = h.fake.Raise(20001, nullptr);
    };
    Access::CompleteDeviceInit(*h.mgr);
    ASSERT_EQ(seen.load(), 1);
    EXPECT_FALSE(readyAtNotice.load());
    // Holding an event back still counts as handling it: the module gets true, although 20001
    // appears in no list below.
    EXPECT_TRUE(raisedAnswer.load());
    EXPECT_EQ(h.events.Codes(), std::vector<int>{20509});
    EXPECT_TRUE(Access::Ready(*h.mgr));
}

TEST_F(Completion, NoSimStateAlsoAnnounces20507)
{
    Access::CompleteDeviceInit(*h.mgr); // m_nSimState starts at 255
    // An ASSERT, because the next line reads the second entry.
    ASSERT_EQ(h.events.Codes(), (std::vector<int>{20509, 20507}));
    EXPECT_EQ(h.events.Events()[1].simState, 255);
}

TEST_F(Completion, SimNeverReadyWaitsSixtySecondsThenRaisesNotice9)
{
    h.mgr->m_nSimState.store(1);
    h.fake.command.isSimReady = [] { return false; };
    const int64_t start = platform::NowMs();
    Access::CompleteDeviceInit(*h.mgr);
    const int64_t waited = platform::NowMs() - start;
    // Running out of time does not stop the completion: notice 9 is added between 0 and 16.
    EXPECT_EQ(h.init.Codes(), (std::vector<int>{0, 9, 16}));
    EXPECT_GT(waited, 60000);
    EXPECT_LE(waited, 66000);
    const int asks = h.fake.calls.Count("IsSimReady");
    // About one question every two seconds: 60000 ms / 2000 ms gives 30, with a little room for
    // the first and last one.
    EXPECT_GE(asks, 30);
    EXPECT_LE(asks, 32);
    EXPECT_EQ(h.events.Codes(), std::vector<int>{20509}) << "ready in any case";
}

TEST_F(Completion, SimReadyAfterAFewTries)
{
    h.mgr->m_nSimState.store(1);
    int tries = 0;
    // Answers false, false, true: the third question ends the wait, well before the limit that
    // raises notice 9.
    h.fake.command.isSimReady = [&] { return ++tries == 3; };
    Access::CompleteDeviceInit(*h.mgr);
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(h.init.Codes(), (std::vector<int>{0, 16}));
}

TEST_F(Completion, DeviceGoneEndsTheWaitWithoutNotice9)
{
    h.mgr->m_nSimState.store(1);
    h.fake.command.isSimReady = [&] {
        // The device disappears during the first question, so the false answer is not followed by
        // a second one.
        Access::SetDevicePresent(*h.mgr, false);
        return false;
    };
    Access::CompleteDeviceInit(*h.mgr);
    EXPECT_EQ(h.fake.calls.Count("IsSimReady"), 1);
    EXPECT_EQ(h.init.Codes(), (std::vector<int>{0, 16}));
}

TEST_F(Completion, NoCommandObjectEndsTheWaitAtOnce)
{
    h.mgr->m_nSimState.store(1);
    h.fake.commandAvailable = false;
    const int64_t start = platform::NowMs();
    Access::CompleteDeviceInit(*h.mgr);
    EXPECT_EQ(h.init.Codes(), (std::vector<int>{0, 9, 16}));
    // The limit leaves room for one pause of two seconds, but not for the sixty-second wait.
    // Notice 9 is raised all the same.
    EXPECT_LE(platform::NowMs() - start, 2100);
}

TEST_F(Completion, Notice15AnsweredFalseCompletesWithoutCode)
{
    h.mgr->m_nSimState.store(1);
    Access::SetPinPending(*h.mgr, true);
    // False for notice 15 alone; the notices of the completion that follows still get true.
    h.init.answer = [](int enNotify) { return enNotify != 15; };
    h.mgr->DevInitEvent(15, 0);
    EXPECT_FALSE(Access::PinPending(*h.mgr));
    // The state goes from 1 to 255, and that is why the completion announces 20507 after 20509.
    EXPECT_EQ(h.mgr->m_nSimState.load(), 255);
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_EQ(h.events.Codes(), (std::vector<int>{20509, 20507}));
    EXPECT_EQ(h.events.Events()[1].simState, 255);
}

TEST_F(Completion, Notice15AnsweredTrueOrUnheardKeepsWaiting)
{
    h.mgr->m_nSimState.store(1);
    Access::SetPinPending(*h.mgr, true);
    h.mgr->DevInitEvent(15, 0); // the recorder answers true
    h.mgr->UnRegisterInitCallback(&h.init);
    h.mgr->DevInitEvent(15, 0); // nobody listens
    ASSERT_TRUE(h.WaitIdle());
    // No answer counts like true, not like false: the pending flag and the state stay as they were
    // and no completion runs.
    EXPECT_TRUE(Access::PinPending(*h.mgr));
    EXPECT_EQ(h.mgr->m_nSimState.load(), 1);
    EXPECT_TRUE(h.events.Codes().empty());
}

TEST_F(Completion, TwoFalseAnswersToNotice15StartTheCompletionOnce)
{
    harness::InitRecorder second;
    h.mgr->RegisterInitCallback(&second);
    h.init.answer = [](int enNotify) { return enNotify != 15; };
    second.answer = h.init.answer;
    // One notice gets two false answers. The first starts the completion, the second finds it
    // running and leaves one log record of level 2.
    h.mgr->DevInitEvent(15, 0);
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_EQ(h.LoggedCount("StartInitDeviceThread StartThread false!"), 1);
    EXPECT_EQ(h.LoggedLevel("StartInitDeviceThread StartThread false!"), 2);
    EXPECT_EQ(h.events.Count(20509), 1);
}

TEST_F(Completion, EnterSimCodeWhilePendingCompletes)
{
    h.mgr->m_nSimState.store(1);
    Access::SetPinPending(*h.mgr, true);
    int result = 0;
    EXPECT_TRUE(h.mgr->EnterSimCode(0, "1234", &result));
    // The completion runs on a worker here, so the events can be read only after it has finished.
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_EQ(h.events.Codes(), std::vector<int>{20509});
    EXPECT_FALSE(Access::PinPending(*h.mgr));
}

TEST_F(Completion, RunningCompletionRefusesASecondStartWithoutDisturbingIt)
{
    h.mgr->m_nSimState.store(1);
    Gate gate;
    h.init.onNotice = [&](int enNotify, intptr_t) {
        // Notice 0 is the first one the completion raises, so the worker is held at the very start
        // of its task.
        if (enNotify == 0)
            gate.Wait();
    };
    Access::StartCompleteThread(*h.mgr);
    // Without this wait the second start could come before the task has reached the gate.
    ASSERT_TRUE(gate.WaitEntered());
    Access::StartCompleteThread(*h.mgr);
    EXPECT_EQ(h.LoggedCount("StartInitDeviceThread StartThread false!"), 1);
    EXPECT_TRUE(Access::CompleteThreadRunning(*h.mgr));
    gate.Open();
    ASSERT_TRUE(h.WaitIdle());
    // One pair of notices shows that the refused start was neither run nor kept for later.
    EXPECT_EQ(h.init.Codes(), (std::vector<int>{0, 16}));
    EXPECT_EQ(h.events.Codes(), std::vector<int>{20509});
}

TEST_F(Completion, RunningDeviceEventThreadRefusesASecondStartWithoutDisturbingIt)
{
    Gate gate;
    h.init.onNotice = [&](int enNotify, intptr_t) {
        if (enNotify == 18)
            gate.Wait();
    };
    h.fake.Raise(20102, nullptr);
    ASSERT_TRUE(gate.WaitEntered());
    // A 20106 task raises no notices of its own (see RejectCodes), so 18 and 16 below can come
    // only from the 20102 task. The event itself still reaches the subscribers.
    h.fake.Raise(20106, nullptr);
    EXPECT_TRUE(h.Logged("DeviceEventThread StartThread false!"));
    gate.Open();
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_EQ(h.init.Codes(), (std::vector<int>{18, 16})) << "the first task ran with its own kind";
    EXPECT_EQ(h.events.Codes(), (std::vector<int>{20102, 20106}));
}

TEST_F(Completion, NoSimWhileTheDeviceEventThreadRunsLogsItsOwnMessage)
{
    Gate gate;
    h.init.onNotice = [&](int enNotify, intptr_t) {
        if (enNotify == 18)
            gate.Wait();
    };
    // The state must differ from 255 first; a repeated 255 does not try to start the thread.
    h.mgr->m_nSimState.store(1);
    h.fake.Raise(20102, nullptr);
    ASSERT_TRUE(gate.WaitEntered());
    int none = 255;
    h.fake.Raise(20507, &none);
    EXPECT_TRUE(h.Logged("SIM_STATE_NONE DeviceEventThread StartThread false!"));
    gate.Open();
    ASSERT_TRUE(h.WaitIdle());
    // Notice 2, which a no-SIM task would raise, is missing because its start was refused.
    EXPECT_EQ(h.init.Codes(), (std::vector<int>{18, 16}));
}

TEST_F(Completion, SubscriberFailureOnTheWorkerThreadsIsLoggedThere)
{
    h.init.onNotice = [](int enNotify, intptr_t) {
        // Notices 0 and 18 are the first ones of the two tasks, so each task fails before it gets
        // any further.
        if (enNotify == 0 || enNotify == 18)
            throw std::runtime_error("subscriber failure");
    };
    Access::StartCompleteThread(*h.mgr);
    h.fake.Raise(20102, nullptr);
    ASSERT_TRUE(h.WaitIdle());
    EXPECT_EQ(h.LoggedLevel("CompleteDeviceInit exception!"), 2);
    EXPECT_EQ(h.LoggedLevel("DeviceEventThread exception!"), 2);
    // The 20102 event was delivered apart from the worker's notices, so it arrives; 20509 does
    // not, as the completion ended at notice 0.
    EXPECT_TRUE(h.events.Codes() == std::vector<int>{20102}) << "no completion after the failure";
}
