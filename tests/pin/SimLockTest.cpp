// The SIM re-check (CheckSimLockThread), its code-state wait (WaitPinState)
// and the automatic SIM-lock check (OtkslAutoCheck).
#include <cstring>

#include "PinFixture.h"

using namespace pintest;

namespace {

// Shared state for the tests below: the device is there and a card has been found. A test that
// needs another starting point changes one of these two after set-up, so that this one difference
// decides its outcome.
class SimLock : public PinTest {
protected:
    void SetUp() override
    {
        PinTest::SetUp();
        // As the initialisation leaves it after finding a card.
        Access::SetDevicePresent(*mgr, true);
        Access::SetSimState(*mgr, SIM_STATE_PRESENT);
    }
};

// One answer of GetPinState.
struct PinStateAnswer {
    bool ok;
    unsigned char state;
    int error;
};

// One scripted run of WaitPinState. Because the last answer repeats, a single entry is enough to
// describe a modem that stays busy or not ready until the time limit.
struct WaitPinStateCase {
    const char* name;
    std::vector<PinStateAnswer> answers; // the last one repeats
    int expected;
    int calls;       // GetPinState calls made
    int64_t sleptMs; // virtual time slept
};

} // namespace

// The results are 0 for code state 1, 2 for code state 3, 1 when no code is asked for and 3 when
// the wait gives up. Only errors 10002 and 14 lead to another question; any other failure in the
// table ends the wait with 1, without sleeping.
TEST_F(SimLock, WaitPinStateAnswers)
{
    // A pause follows each answer that is retried: 500 ms after error 10002 and 2000 ms after
    // error 14. Two busy answers before a code request therefore cost 3 calls and 2 x 500 = 1000
    // ms. In the two endless cases the last answer is slept on as well, giving 31 x 2000 = 62000
    // ms and 122 x 500 = 61000 ms.
    const std::vector<WaitPinStateCase> cases = {
        {"code state 1 asks for a code", {{true, 1, 0}}, 0, 1, 0},
        {"code state 3 asks for a code", {{true, 3, 0}}, 2, 1, 0},
        {"code state 0 asks nothing", {{true, 0, 0}}, 1, 1, 0},
        {"code state 2 asks nothing", {{true, 2, 0}}, 1, 1, 0},
        {"code state 255 asks nothing", {{true, 255, 0}}, 1, 1, 0},
        {"error 4 answers at once", {{false, 0, 4}}, 1, 1, 0},
        {"an unknown error answers at once", {{false, 0, 77}}, 1, 1, 0},
        {"error 0 answers at once", {{false, 0, 0}}, 1, 1, 0},
        {"busy, then a code request", {{false, 0, 10002}, {false, 0, 10002}, {true, 1, 0}}, 0, 3, 1000},
        {"not ready, then no code", {{false, 0, 14}, {true, 0, 0}}, 1, 2, 2000},
        // Asked at 0, 2, ..., 60 s; at 62 s the limit has passed.
        {"not ready for ever", {{false, 0, 14}}, 3, 31, 62000},
        // Every 500 ms; more than 60 whole seconds first at 61 s.
        {"busy for ever", {{false, 0, 10002}}, 3, 122, 61000},
    };
    for (const WaitPinStateCase& c : cases) {
        SCOPED_TRACE(c.name);
        size_t next = 0;
        int calls = 0;
        fake.command.getPinState = [&](unsigned char* state, unsigned char* second, char* text, int* error) {
            EXPECT_NE(second, nullptr);
            EXPECT_NE(text, nullptr);
            // The index stops at the last entry. With {busy, busy, state 1}, calls 1 and 2 get the
            // busy answers, and call 3 and later ones would get state 1.
            const PinStateAnswer& a = c.answers[std::min(next, c.answers.size() - 1)];
            ++next;
            ++calls;
            *state = a.state;
            *error = a.error;
            return a.ok;
        };
        // The virtual clock runs on from case to case, so the time slept is taken as a difference.
        const int64_t before = clock.Clock().SleptMs();
        EXPECT_EQ(Access::WaitPinState(*mgr), c.expected);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(clock.Clock().SleptMs() - before, c.sleptMs);
    }
}

// Both reasons to stop give 3, the same result as running out of time, so a caller cannot tell
// them apart by the result.
TEST_F(SimLock, WaitPinStateStopsWhenTheDeviceGoesOrTheManagerExits)
{
    int calls = 0;
    fake.command.getPinState = [&](unsigned char*, unsigned char*, char*, int* error) {
        ++calls;
        *error = 14;
        // The device disappears during the third question, which still answers with the retryable
        // error 14. The count of 3 shows that presence is looked at again before a fourth
        // question.
        if (calls == 3)
            Access::SetDevicePresent(*mgr, false);
        return false;
    };
    EXPECT_EQ(Access::WaitPinState(*mgr), 3);
    EXPECT_EQ(calls, 3);

    calls = 0;
    // The device is put back first, so that the exit flag alone ends the second wait. It does so
    // before the first question, hence 0 calls.
    Access::SetDevicePresent(*mgr, true);
    Access::SetExiting(*mgr, true);
    EXPECT_EQ(Access::WaitPinState(*mgr), 3);
    EXPECT_EQ(calls, 0);
    Access::SetExiting(*mgr, false);
}

// Error word 0 is not one of the two codes that are retried, so this failure ends like the table
// case "error 0 answers at once".
TEST_F(SimLock, WaitPinStateWithoutCommandObjectAnswersNoCodeRequested)
{
    // The forwarder fails without touching the error word, which stays 0.
    fake.commandAvailable = false;
    EXPECT_EQ(Access::WaitPinState(*mgr), 1);
}

// The wait absorbs the exception itself and treats it like a failed query with no retryable error.
// An exception from the record check is handled differently: it leaves CheckSimLockThread.
TEST_F(SimLock, WaitPinStateWithThrowingQueryAnswersNoCodeRequested)
{
    fake.command.getPinState = [](unsigned char*, unsigned char*, char*, int*) -> bool { throw 1; };
    EXPECT_EQ(Access::WaitPinState(*mgr), 1);
}

// --- CheckSimLockThread -----------------------------------------------------

TEST_F(SimLock, NoDeviceRaisesOnlyThePhaseEnd)
{
    Access::SetDevicePresent(*mgr, false);
    mgr->StartCheckSimLock();
    ASSERT_TRUE(WaitUntil([this] { return !notices.Codes().empty(); }));
    // The checks that something did not happen are final only once the thread has finished, so the
    // test waits for that after seeing the first notice.
    EXPECT_TRUE(WaitSimLockIdle());
    EXPECT_EQ(notices.Codes(), std::vector<int>{NOTIFY_PHASE_END});
    EXPECT_TRUE(events.Codes().empty());
    EXPECT_EQ(fake.calls.Count("GetSimStatus"), 0);
    EXPECT_EQ(fake.calls.Count("CheckSimRecord"), 0);
}

TEST_F(SimLock, NoCodeRequestedEndsInCompletion)
{
    const int64_t before = clock.Clock().SleptMs();
    // Running the check on the test's own thread means its notices can be examined as soon as it
    // returns.
    Access::CheckSimLockThread(*mgr);
    std::vector<int> codes = notices.Codes();
    // Only the first and last notices are pinned down, which leaves room for others raised in
    // between.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], NOTIFY_PHASE_BEGIN);
    EXPECT_EQ(codes.back(), NOTIFY_PHASE_END);
    EXPECT_FALSE(notices.Has(NOTIFY_CODE_STILL_ASKED));
    EXPECT_EQ(events.Codes(), std::vector<int>{EVT_INIT_COMPLETE});
    EXPECT_TRUE(Access::Ready(*mgr));
    EXPECT_EQ(fake.calls.Count("GetPinState"), 1);
    // A code state answered at the first question costs no sleep in WaitPinState, so these 500 ms
    // come from elsewhere in the check or from the completion.
    EXPECT_GE(clock.Clock().SleptMs() - before, 500);
    // The record read from the SIM is what the module judges.
    EXPECT_LT(fake.calls.IndexOf("ReadSimRecord"), fake.calls.IndexOf("CheckSimRecord"));
}

TEST_F(SimLock, TheSimRecordReadIsWhatTheModuleJudges)
{
    // The bytes 1 to 24 are all different and none is zero, so a record that was shifted, cut
    // short or left unfilled would show in the comparison.
    fake.command.readSimRecord = [](unsigned char* record, int* word) {
        for (int i = 0; i < 24; ++i)
            record[i] = static_cast<unsigned char>(i + 1);
        *word = 9;
        return false; // the result is not looked at
    };
    std::vector<unsigned char> judged;
    fake.checkSimRecord = [&](const unsigned char* record) {
        judged.assign(record, record + 24);
        return true;
    };
    Access::CheckSimLockThread(*mgr);
    ASSERT_EQ(judged.size(), 24u);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(judged[static_cast<size_t>(i)], i + 1);
}

// The record check does not depend on the command object. Only the reading is left out, and the
// module is then given 24 zero bytes.
TEST_F(SimLock, WithoutCommandObjectTheModuleJudgesAZeroRecord)
{
    fake.commandAvailable = false;
    std::vector<unsigned char> judged;
    fake.checkSimRecord = [&](const unsigned char* record) {
        judged.assign(record, record + 24);
        return false;
    };
    Access::CheckSimLockThread(*mgr);
    EXPECT_EQ(judged, std::vector<unsigned char>(24, 0));
    EXPECT_EQ(fake.calls.Count("ReadSimRecord"), 0);
    EXPECT_TRUE(events.Has(EVT_INIT_COMPLETE));
}

// The code state is asked for only if the module accepts the record. A rejected record goes
// straight to completion and no code is requested.
TEST_F(SimLock, RecordRejectedSkipsTheCodeState)
{
    fake.checkSimRecord = [](const unsigned char*) { return false; };
    Access::CheckSimLockThread(*mgr);
    EXPECT_EQ(fake.calls.Count("GetPinState"), 0);
    EXPECT_TRUE(events.Has(EVT_INIT_COMPLETE));
    EXPECT_FALSE(notices.Has(NOTIFY_CODE_STILL_ASKED));
}

TEST_F(SimLock, NoSimCardIsAnnouncedAtOnceAndAgainByTheCompletion)
{
    // The query itself succeeds here; it is the status 255 that stands for a missing card.
    fake.command.getSimStatus = [](int* status, int* error) {
        *status = 255;
        *error = 0;
        return true;
    };
    // Starting from "present" makes sure that the state found afterwards was set by this check.
    Access::SetSimState(*mgr, SIM_STATE_PRESENT);
    Access::CheckSimLockThread(*mgr);
    std::vector<int> codes = notices.Codes();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], NOTIFY_PHASE_BEGIN);
    EXPECT_EQ(codes[1], NOTIFY_NO_SIM);
    EXPECT_EQ(Access::EmuState(*mgr), SIM_STATE_NONE);
    // 20507 with state 255 before the completion (not held back by the
    // ready gate), then 20509 and 20507 once more.
    std::vector<Event> got = events.Events();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].code, EVT_SIM_STATE);
    EXPECT_EQ(got[0].simState, SIM_STATE_NONE);
    EXPECT_EQ(got[1].code, EVT_INIT_COMPLETE);
    EXPECT_EQ(got[2].code, EVT_SIM_STATE);
    EXPECT_EQ(got[2].simState, SIM_STATE_NONE);
    // The SIM record and the code state are not examined.
    EXPECT_EQ(fake.calls.Count("CheckSimRecord"), 0);
    EXPECT_EQ(fake.calls.Count("GetPinState"), 0);
}

TEST_F(SimLock, CodeStillRequestedWaitsForTheCodeAgain)
{
    // WaitPinState turns these states into 0 and 2, and both results must lead to the same request
    // for a code.
    for (unsigned char state : {1, 3}) {
        SCOPED_TRACE(static_cast<int>(state));
        fake.command.getPinState = [state](unsigned char* s, unsigned char*, char*, int*) {
            *s = state;
            return true;
        };
        // Cleared in each round, so that the second round cannot pass on the flag left by the
        // first.
        Access::SetPinPending(*mgr, false);
        const size_t before = notices.Codes().size();
        Access::CheckSimLockThread(*mgr);
        std::vector<int> codes = notices.Codes();
        // The recorder keeps the notices of both rounds; those from before this call are dropped.
        // The comparison then also fixes the order: the phase ends before the code is asked for.
        codes.erase(codes.begin(), codes.begin() + static_cast<long>(before));
        EXPECT_EQ(codes, (std::vector<int>{NOTIFY_PHASE_BEGIN, NOTIFY_PHASE_END, NOTIFY_CODE_STILL_ASKED}));
        EXPECT_TRUE(Access::PinPending(*mgr));
        // Completion is held back while a code is pending.
        EXPECT_FALSE(events.Has(EVT_INIT_COMPLETE));
    }
}

TEST_F(SimLock, SubscriberDecliningTheCodeCompletesWithoutIt)
{
    fake.command.getPinState = [](unsigned char* s, unsigned char*, char*, int*) {
        *s = 1;
        return true;
    };
    // Returning false from the callback declines the request. The pending flag is then cleared and
    // initialisation completes, with the SIM reported as absent.
    notices.onNotice = [](int code, intptr_t) { return code != NOTIFY_CODE_STILL_ASKED; };
    Access::CheckSimLockThread(*mgr);
    // Completion runs on a thread of its own on this path, so the return of the direct call does
    // not mean the events are there. The wait for that thread to end makes the count of exactly
    // two meaningful.
    ASSERT_TRUE(WaitUntil([this] { return events.Codes().size() >= 2; }));
    EXPECT_TRUE(WaitUntil([this] { return !Access::CompleteThreadRunning(*mgr); }));
    std::vector<Event> got = events.Events();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, EVT_INIT_COMPLETE);
    EXPECT_EQ(got[1].code, EVT_SIM_STATE);
    EXPECT_EQ(got[1].simState, SIM_STATE_NONE);
    EXPECT_FALSE(Access::PinPending(*mgr));
}

TEST_F(SimLock, DeviceGoneBeforeTheCodeStateEndsThePhase)
{
    // The device goes away inside the record check, which still accepts the record. Only the lost
    // device can then be why the code state is not asked for.
    fake.checkSimRecord = [this](const unsigned char*) {
        Access::SetDevicePresent(*mgr, false);
        return true;
    };
    Access::CheckSimLockThread(*mgr);
    EXPECT_EQ(notices.Codes().back(), NOTIFY_PHASE_END);
    EXPECT_EQ(fake.calls.Count("GetPinState"), 0);
    EXPECT_TRUE(events.Codes().empty());
}

TEST_F(SimLock, ExceptionOnTheSimLockThreadIsCaughtAndLogged)
{
    fake.checkSimRecord = [](const unsigned char*) -> bool { throw 1; };
    mgr->StartCheckSimLock();
    ASSERT_TRUE(WaitUntil([this] { return Logged("CheckSimLockThread exception!"); }));
    EXPECT_TRUE(WaitSimLockIdle());
    EXPECT_EQ(LogCount(2, "CheckSimLockThread exception!"), 1);
    // The thread object can be started again.
    fake.checkSimRecord = nullptr;
    // A second start that reaches completion proves that the exception did not leave the check
    // marked as running.
    mgr->StartCheckSimLock();
    EXPECT_TRUE(WaitEvent(EVT_INIT_COMPLETE));
}

TEST_F(SimLock, CalledDirectlyTheExceptionReachesTheCaller)
{
    // On the init thread the initialisation's own handler deals with it.
    fake.checkSimRecord = [](const unsigned char*) -> bool { throw 7; };
    // CheckSimLockThread lets the exception through, so the catching and logging seen in the test
    // before belong to the code that runs it on its thread.
    EXPECT_THROW(Access::CheckSimLockThread(*mgr), int);
}

// --- OtkslAutoCheck ----------------------------------------------------------

namespace {

// One run of OtkslAutoCheck: the settings and answers it meets, then the result, notices and call
// counts expected. An empty notice list also means that no PIN may be left pending.
struct AutoCheckCase {
    const char* name;
    const char* ini; // RunInfo.ini body of section customize, or null for no file
    bool command;
    bool queryOk;
    int lockState;
    int subscriberAnswer; // written into the answer word of notice 19
    bool restartOk;
    bool expected;
    std::vector<int> notices;
    int autoChecks;
    int restarts;
};

} // namespace

// The check passes a chain of conditions: the setting is exactly "y", a command object exists, the
// query succeeds, the lock state is 1 or 2, the subscriber answers 1 and the restart is accepted.
// The result is true only if all of them hold.
TEST_F(SimLock, OtkslAutoCheckCases)
{
    const std::vector<int> locked = {NOTIFY_PHASE_END, NOTIFY_SIM_LOCKED};
    // In "locked, answer 2 is no restart", lock state 1 raises both notices after one query, but
    // the answer 2 is not 1, so there are 0 restarts and the result is false.
    const std::vector<AutoCheckCase> cases = {
        {"no file", nullptr, true, true, 2, 1, true, false, {}, 0, 0},
        {"key missing", "other=y", true, true, 2, 1, true, false, {}, 0, 0},
        {"upper-case Y", "otksl_auto_check=Y", true, true, 2, 1, true, false, {}, 0, 0},
        {"longer value", "otksl_auto_check=yes", true, true, 2, 1, true, false, {}, 0, 0},
        {"n", "otksl_auto_check=n", true, true, 2, 1, true, false, {}, 0, 0},
        {"no command object", "otksl_auto_check=y", false, true, 2, 1, true, false, {}, 0, 0},
        {"query fails", "otksl_auto_check=y", true, false, 2, 1, true, false, {}, 1, 0},
        {"not locked", "otksl_auto_check=y", true, true, 0, 1, true, false, {}, 1, 0},
        {"lock state 3", "otksl_auto_check=y", true, true, 3, 1, true, false, {}, 1, 0},
        {"locked, no restart wanted", "otksl_auto_check=y", true, true, 2, 0, true, false, locked, 1, 0},
        {"locked, answer 2 is no restart", "otksl_auto_check=y", true, true, 1, 2, true, false, locked, 1, 0},
        {"locked, restart accepted", "otksl_auto_check=y", true, true, 1, 1, true, true, locked, 1, 1},
        {"locked, restart refused", "otksl_auto_check=y", true, true, 2, 1, false, false, locked, 1, 1},
    };
    for (const AutoCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs on a manager of its own, made further down once its settings and fakes
        // are in place.
        TearDown();
        // The counts are compared as absolute numbers, so calls from the previous case must not
        // remain.
        fake.calls.Clear();
        if (c.ini)
            WriteRunInfo(c.ini);
        else
            WriteRunInfo("");
        fake.commandAvailable = c.command;
        fake.command.autoCheckSimLock = [&c](int* state, unsigned char* flag, int* error) {
            // The caller has to hand in both words as zero.
            EXPECT_EQ(*flag, 0);
            EXPECT_EQ(*error, 0);
            *state = c.lockState;
            return c.queryOk;
        };
        fake.command.restart = [&c](int* result) {
            *result = 0;
            return c.restartOk;
        };
        NoticeRecorder recorder;
        // Starts at -1 so that a notice that never came cannot pass for an answer word of 0.
        int32_t answerBefore = -1;
        recorder.onNotice = [&](int code, intptr_t data) {
            if (code == NOTIFY_SIM_LOCKED && data) {
                // The notice data is the address of a 32-bit answer word. Its value is noted
                // before it is overwritten, to show that 0, meaning no restart, is the default if
                // a subscriber writes nothing.
                answerBefore = *reinterpret_cast<int32_t*>(data);
                *reinterpret_cast<int32_t*>(data) = c.subscriberAnswer;
            }
            return true;
        };
        testsupport::SetFakeDetectDev(&fake);
        mgr = std::make_unique<CDeviceMgrImpl>();
        mgr->SetHost(&host);
        mgr->RegisterInitCallback(&recorder);
        Access::SetDevicePresent(*mgr, true);

        EXPECT_EQ(Access::OtkslAutoCheck(*mgr), c.expected);
        EXPECT_EQ(recorder.Codes(), c.notices);
        EXPECT_EQ(fake.calls.Count("AutoCheckSimLock"), c.autoChecks);
        EXPECT_EQ(fake.calls.Count("Restart"), c.restarts);
        // The pending flag follows the lock alone: it stays set whether the restart is declined,
        // refused or accepted.
        EXPECT_EQ(Access::PinPending(*mgr), !c.notices.empty());
        if (!c.notices.empty()) {
            EXPECT_EQ(answerBefore, 0);
        }
        // The recorder is a local of this round, so it is unregistered while both it and the
        // manager still exist.
        mgr->UnRegisterInitCallback(&recorder);
        mgr.reset();
    }
    // The last round leaves no manager, so the fixture is set up again before the framework runs
    // its own TearDown.
    if (!mgr)
        SetUp();
}

TEST_F(SimLock, OtkslAutoCheckWithTheDeviceGoneAfterTheLockNotice)
{
    WriteRunInfo("otksl_auto_check=y");
    fake.command.autoCheckSimLock = [](int* state, unsigned char*, int*) {
        *state = 2;
        return true;
    };
    // The device vanishes between the two notices of a locked SIM. Presence is checked again after
    // the first one, so the lock notice and the restart are both dropped.
    notices.onNotice = [this](int code, intptr_t) {
        if (code == NOTIFY_PHASE_END)
            Access::SetDevicePresent(*mgr, false);
        return true;
    };
    EXPECT_FALSE(Access::OtkslAutoCheck(*mgr));
    EXPECT_EQ(notices.Codes(), std::vector<int>{NOTIFY_PHASE_END});
    // The pending flag is set even though the lock notice was never raised.
    EXPECT_TRUE(Access::PinPending(*mgr));
    EXPECT_EQ(fake.calls.Count("Restart"), 0);
}
