// The five PIN operations on the AT path: what reaches the command object,
// what comes back to the caller, and what a success restarts.
#include <stdexcept>

#include "PinFixture.h"

using namespace pintest;

namespace {

// What the scripted command object saw of one call.
struct Seen {
    int calls = 0;
    // A value that no test passes as the kind, so a call that never arrived cannot look like a
    // match.
    unsigned char kind = 0xEE;
    std::string first;
    std::string second;
};

// One PIN operation: how to script the command object's answer (result,
// failure code and attempts left) and how to call the device manager.
struct PinOpCase {
    const char* name;
    // Operations without attempts ignore that argument of script and call, so the caller's value
    // must come back unchanged.
    bool hasAttempts;
    bool resumesInit; // a success while a code is pending starts the re-check
    // The installed function keeps a reference to Seen, so Seen has to live as long as the manager
    // may call the command object. Answer, code and attempts are captured by value.
    std::function<void(testsupport::FakeCommand&, Seen&, bool answer, int code, unsigned char attempts)> script;
    std::function<bool(CDeviceMgrImpl&, unsigned char kind, int* code, unsigned char* attempts)> call;
    const char* first; // the code texts the call passes
    // Empty when the operation passes only one code text.
    const char* second;
};

// Building a std::string from a null pointer is undefined, so a null argument is turned into a
// visible text.
std::string Text(const char* p)
{
    return p ? p : "<null>";
}

// Builds the table anew on each call. The order matters in one place: PinKindIsPassedAsItCame
// takes VerifyPin by its index 1.
std::vector<PinOpCase> PinOps()
{
    return {
        {"ChangePin", false, false,
         [](testsupport::FakeCommand& c, Seen& s, bool answer, int code, unsigned char) {
             c.changePin = [&s, answer, code](unsigned char kind, const char* oldPin, const char* newPin, int* out) {
                 ++s.calls;
                 s.kind = kind;
                 s.first = Text(oldPin);
                 s.second = Text(newPin);
                 *out = code;
                 return answer;
             };
         },
         [](CDeviceMgrImpl& m, unsigned char kind, int* code, unsigned char*) {
             return m.ChangePin(kind, "1234", "4321", code);
         },
         "1234", "4321"},
        {"VerifyPin", true, true,
         [](testsupport::FakeCommand& c, Seen& s, bool answer, int code, unsigned char attempts) {
             c.verifyPin = [&s, answer, code, attempts](unsigned char kind, const char* pin, unsigned char* left,
                                                        int* out) {
                 ++s.calls;
                 s.kind = kind;
                 s.first = Text(pin);
                 *left = attempts;
                 *out = code;
                 return answer;
             };
         },
         [](CDeviceMgrImpl& m, unsigned char kind, int* code, unsigned char* attempts) {
             // The table passes the code before the attempts, but VerifyPin and UnblockPin take
             // the attempts first; the order is swapped here.
             return m.VerifyPin(kind, "1234", attempts, code);
         },
         "1234", ""},
        {"UnblockPin", true, true,
         [](testsupport::FakeCommand& c, Seen& s, bool answer, int code, unsigned char attempts) {
             c.unblockPin = [&s, answer, code, attempts](unsigned char kind, const char* puk, const char* newPin,
                                                         unsigned char* left, int* out) {
                 ++s.calls;
                 s.kind = kind;
                 s.first = Text(puk);
                 s.second = Text(newPin);
                 *left = attempts;
                 *out = code;
                 return answer;
             };
         },
         [](CDeviceMgrImpl& m, unsigned char kind, int* code, unsigned char* attempts) {
             return m.UnblockPin(kind, "87654321", "0000", attempts, code);
         },
         "87654321", "0000"},
        {"EnablePin", false, false,
         [](testsupport::FakeCommand& c, Seen& s, bool answer, int code, unsigned char) {
             c.enablePin = [&s, answer, code](unsigned char kind, const char* pin, int* out) {
                 ++s.calls;
                 s.kind = kind;
                 s.first = Text(pin);
                 *out = code;
                 return answer;
             };
         },
         [](CDeviceMgrImpl& m, unsigned char kind, int* code, unsigned char*) {
             return m.EnablePin(kind, "1111", code);
         },
         "1111", ""},
        {"DisablePin", false, false,
         [](testsupport::FakeCommand& c, Seen& s, bool answer, int code, unsigned char) {
             c.disablePin = [&s, answer, code](unsigned char kind, const char* pin, int* out) {
                 ++s.calls;
                 s.kind = kind;
                 s.first = Text(pin);
                 *out = code;
                 return answer;
             };
         },
         [](CDeviceMgrImpl& m, unsigned char kind, int* code, unsigned char*) {
             return m.DisablePin(kind, "2222", code);
         },
         "2222", ""},
    };
}

// Markers for "not written": the scripts answer with codes 0, 12 and 16 and attempts 1 to 3, so
// neither marker can come from them.
constexpr int kUntouchedCode = 0x5A5A;
constexpr unsigned char kUntouchedAttempts = 0xA5;

class PinOperations : public PinTest {};

} // namespace

TEST_F(PinOperations, PassArgumentsAndReturnTheCommandResult)
{
    for (const PinOpCase& op : PinOps()) {
        for (bool answer : {true, false}) {
            SCOPED_TRACE(std::string(op.name) + (answer ? " succeeding" : " failing"));
            Seen seen;
            // A success reports code 0 and a failure 16, with 2 attempts left either way. The
            // outputs are thus checked on both results, not only on failure.
            op.script(fake.command, seen, answer, answer ? 0 : 16, 2);
            int code = kUntouchedCode;
            unsigned char attempts = kUntouchedAttempts;
            EXPECT_EQ(op.call(*mgr, 1, &code, &attempts), answer);
            EXPECT_EQ(seen.calls, 1);
            EXPECT_EQ(seen.kind, 1);
            EXPECT_EQ(seen.first, op.first);
            // With one code text, second is never filled by the script and there is nothing to
            // compare.
            if (*op.second) {
                EXPECT_EQ(seen.second, op.second);
            }
            EXPECT_EQ(code, answer ? 0 : 16);
            // For VerifyPin and UnblockPin the scripted 2 arrives; for the other three the marker
            // 0xA5 must still stand.
            EXPECT_EQ(attempts, op.hasAttempts ? 2 : kUntouchedAttempts);
        }
    }
}

TEST_F(PinOperations, PinKindIsPassedAsItCame)
{
    // Includes 255, the largest value of the type: the manager neither limits nor translates the
    // kind.
    for (unsigned char kind : {0, 1, 2, 255}) {
        Seen seen;
        // The index picks VerifyPin, which is also the operation called below; the two have to
        // stay in step.
        PinOps()[1].script(fake.command, seen, true, 0, 3);
        int code = 0;
        unsigned char attempts = 0;
        EXPECT_TRUE(mgr->VerifyPin(kind, "1234", &attempts, &code));
        EXPECT_EQ(seen.kind, kind);
    }
}

TEST_F(PinOperations, WithoutCommandObjectFailAndWriteNothing)
{
    fake.commandAvailable = false;
    for (const PinOpCase& op : PinOps()) {
        SCOPED_TRACE(op.name);
        Seen seen;
        // The script would answer with success, so the false result and the zero calls show that
        // the command object was not reached at all.
        op.script(fake.command, seen, true, 0, 3);
        int code = kUntouchedCode;
        unsigned char attempts = kUntouchedAttempts;
        EXPECT_FALSE(op.call(*mgr, 0, &code, &attempts));
        EXPECT_EQ(seen.calls, 0);
        EXPECT_EQ(code, kUntouchedCode);
        EXPECT_EQ(attempts, kUntouchedAttempts);
    }
}

TEST_F(PinOperations, ExceptionOfTheCommandObjectGivesFalseAndIsLogged)
{
    // Some of the functions throw an int and one a std::runtime_error, so a handler for
    // std::exception alone would not be enough.
    fake.command.changePin = [](unsigned char, const char*, const char*, int*) -> bool { throw 1; };
    fake.command.verifyPin = [](unsigned char, const char*, unsigned char*, int*) -> bool {
        throw std::runtime_error("x");
    };
    fake.command.unblockPin = [](unsigned char, const char*, const char*, unsigned char*, int*) -> bool { throw 1; };
    fake.command.enablePin = [](unsigned char, const char*, int*) -> bool { throw 1; };
    fake.command.disablePin = [](unsigned char, const char*, int*) -> bool { throw 1; };
    // With a code pending, an exception mistaken for success would start a re-check and be seen in
    // the checks at the end.
    Access::SetPinPending(*mgr, true);
    for (const PinOpCase& op : PinOps()) {
        SCOPED_TRACE(op.name);
        int code = 0;
        unsigned char attempts = 0;
        EXPECT_FALSE(op.call(*mgr, 0, &code, &attempts));
        // The message begins with the operation's name, so each one is expected exactly once
        // although the log is not cleared between rounds.
        EXPECT_EQ(LogCount(2, std::string(op.name) + " exception!"), 1);
    }
    // Nothing was resumed and the code is still awaited.
    EXPECT_TRUE(Access::PinPending(*mgr));
    EXPECT_EQ(fake.calls.Count("CheckSimRecord"), 0);
    // VerifyPin still logs its leave message after the failure.
    EXPECT_EQ(LogCount(4, "CDeviceMgrImpl::VerifyPin() leave."), 1);
}

TEST_F(PinOperations, VerifyPinLogsItsPathOnTheAtPath)
{
    int code = 0;
    unsigned char attempts = 0;
    EXPECT_TRUE(mgr->VerifyPin(0, "1234", &attempts, &code));
    const int enter = LogIndex("CDeviceMgrImpl::VerifyPin() input pincode enter.");
    const int at = LogIndex("CDeviceMgrImpl::VerifyPin() unlock with AT.");
    const int leave = LogIndex("CDeviceMgrImpl::VerifyPin() leave.");
    // A missing record has the index -1, and any found one would count as later than that. The
    // first index is therefore checked before the order is compared.
    ASSERT_GE(enter, 0);
    EXPECT_GT(at, enter);
    EXPECT_GT(leave, at);
    EXPECT_EQ(LogCount(4, "CDeviceMgrImpl::VerifyPin() input pincode enter."), 1);
    EXPECT_EQ(LogCount(4, "CDeviceMgrImpl::VerifyPin() unlock with AT."), 1);
    EXPECT_EQ(LogCount(4, "CDeviceMgrImpl::VerifyPin() leave."), 1);
    EXPECT_FALSE(Logged("CDeviceMgrImpl::VerifyPin() unlock with wwan."));
}

TEST_F(PinOperations, VerifyPinWithoutCommandObjectStillLogsTheAtPath)
{
    fake.commandAvailable = false;
    int code = 0;
    unsigned char attempts = 0;
    EXPECT_FALSE(mgr->VerifyPin(0, "1234", &attempts, &code));
    // The path is logged whether or not a command object can be had: the message tells which way
    // was chosen, not that a command was sent.
    EXPECT_TRUE(Logged("CDeviceMgrImpl::VerifyPin() unlock with AT."));
    EXPECT_TRUE(Logged("CDeviceMgrImpl::VerifyPin() leave."));
}

TEST_F(PinOperations, OtherOperationsLogNothing)
{
    int code = 0;
    unsigned char attempts = 0;
    for (const PinOpCase& op : PinOps()) {
        // VerifyPin is left out because it logs its path even when it succeeds.
        if (std::string(op.name) == "VerifyPin")
            continue;
        EXPECT_TRUE(op.call(*mgr, 0, &code, &attempts));
    }
    // Compares the whole log, so creating the manager in SetUp must not write a record either.
    EXPECT_TRUE(host.log.Records().empty());
}

TEST_F(PinOperations, SuccessWhileNothingWaitsStartsNothing)
{
    // The device is present but no code is pending; it is the pending state that decides whether a
    // success starts the re-check.
    Access::SetDevicePresent(*mgr, true);
    int code = 0;
    unsigned char attempts = 0;
    for (const PinOpCase& op : PinOps())
        EXPECT_TRUE(op.call(*mgr, 0, &code, &attempts)) << op.name;
    EXPECT_FALSE(Access::SimLockThreadRunning(*mgr));
    EXPECT_EQ(fake.calls.Count("GetSimStatus"), 0);
    EXPECT_EQ(fake.calls.Count("CheckSimRecord"), 0);
    EXPECT_TRUE(notices.Codes().empty());
}

TEST_F(PinOperations, FailureWhileACodeIsPendingLeavesInitialisationWaiting)
{
    Access::SetDevicePresent(*mgr, true);
    Access::SetPinPending(*mgr, true);
    for (const PinOpCase& op : PinOps()) {
        SCOPED_TRACE(op.name);
        Seen seen;
        // The failure carries code 12 and one attempt left. Both must reach the caller, although
        // the manager itself does nothing further with the failure.
        op.script(fake.command, seen, false, 12, 1);
        int code = 0;
        unsigned char attempts = 0;
        EXPECT_FALSE(op.call(*mgr, 0, &code, &attempts));
        EXPECT_EQ(code, 12);
        if (op.hasAttempts) {
            EXPECT_EQ(attempts, 1);
        }
    }
    // Waiting for the thread first gives a re-check that was started by mistake the time to leave
    // its traces in the calls, notices and events.
    EXPECT_TRUE(WaitSimLockIdle());
    EXPECT_TRUE(Access::PinPending(*mgr));
    EXPECT_EQ(fake.calls.Count("CheckSimRecord"), 0);
    EXPECT_TRUE(notices.Codes().empty());
    EXPECT_TRUE(events.Codes().empty());
}

TEST_F(PinOperations, ChangeEnableDisableNeverResumeEvenWhileACodeIsPending)
{
    Access::SetDevicePresent(*mgr, true);
    Access::SetPinPending(*mgr, true);
    int code = 0;
    unsigned char attempts = 0;
    for (const PinOpCase& op : PinOps()) {
        // The complement of the resuming test below: the same flag splits the table, so a new
        // operation falls into exactly one of the two.
        if (!op.resumesInit) {
            EXPECT_TRUE(op.call(*mgr, 0, &code, &attempts)) << op.name;
        }
    }
    EXPECT_FALSE(Access::SimLockThreadRunning(*mgr));
    EXPECT_EQ(fake.calls.Count("CheckSimRecord"), 0);
    EXPECT_TRUE(Access::PinPending(*mgr));
}

// A correct code while the initialisation waits for it: the SIM re-check
// runs on the SIM-lock thread and, the SIM asking for no code any more, ends
// in the completion with event 20509.
TEST_F(PinOperations, CorrectCodeWhilePendingResumesInitialisationToCompletion)
{
    for (const PinOpCase& op : PinOps()) {
        if (!op.resumesInit)
            continue;
        SCOPED_TRACE(op.name);
        // Each round needs a fresh manager, because a completed initialisation leaves the old one
        // ready and with no code pending. The last SetUp is matched by the fixture's own TearDown.
        TearDown();
        // The fake outlives the managers, so its call record is emptied; otherwise the exact
        // counts below would add up over the rounds.
        fake.calls.Clear();
        SetUp();
        Access::SetDevicePresent(*mgr, true);
        Access::SetPinPending(*mgr, true);
        int code = 0;
        unsigned char attempts = 0;
        EXPECT_TRUE(op.call(*mgr, 0, &code, &attempts));
        ASSERT_TRUE(WaitEvent(EVT_INIT_COMPLETE));
        // The completion event is raised before the thread has ended; the counts and the state are
        // read once it is idle.
        EXPECT_TRUE(WaitSimLockIdle());
        EXPECT_EQ(fake.calls.Count("CheckSimRecord"), 1);
        // One query is enough because the SIM answers at once that it asks for no code.
        EXPECT_EQ(fake.calls.Count("GetPinState"), 1);
        EXPECT_FALSE(Access::PinPending(*mgr));
        EXPECT_TRUE(Access::Ready(*mgr));
        // The re-check and the completion each begin a phase; the last
        // notice ends it.
        std::vector<int> codes = notices.Codes();
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.front(), NOTIFY_PHASE_BEGIN);
        EXPECT_EQ(codes.back(), NOTIFY_PHASE_END);
        EXPECT_FALSE(notices.Has(NOTIFY_CODE_STILL_ASKED));
    }
}

TEST_F(PinOperations, CorrectCodeWhileTheSimStillAsksRequestsTheCodeAgain)
{
    // The command object accepts the code, yet the state stays at 3 and not 0, so the re-check
    // finds the SIM still asking.
    fake.command.getPinState = [](unsigned char* state, unsigned char*, char*, int*) {
        *state = 3;
        return true;
    };
    Access::SetDevicePresent(*mgr, true);
    Access::SetPinPending(*mgr, true);
    int code = 0;
    unsigned char attempts = 0;
    EXPECT_TRUE(mgr->VerifyPin(0, "1234", &attempts, &code));
    ASSERT_TRUE(WaitUntil([this] { return notices.Has(NOTIFY_CODE_STILL_ASKED); }));
    EXPECT_TRUE(WaitSimLockIdle());
    // The code stays pending, so a later correct code can start another re-check.
    EXPECT_TRUE(Access::PinPending(*mgr));
    EXPECT_FALSE(events.Has(EVT_INIT_COMPLETE));
}

// While a re-check still runs, a second success cannot start another; the
// running one goes on and its outcome stands.
TEST_F(PinOperations, SimLockThreadStillRunningRefusesTheStart)
{
    Gate gate;
    // Arrive holds the SIM-lock thread inside its first lookup until the gate is opened. The gate
    // is a local captured by reference, so the test waits for the thread before it returns.
    fake.checkSimRecord = [&gate](const unsigned char*) {
        gate.Arrive();
        return true;
    };
    Access::SetDevicePresent(*mgr, true);
    Access::SetPinPending(*mgr, true);
    int code = 0;
    unsigned char attempts = 0;
    ASSERT_TRUE(mgr->VerifyPin(0, "1234", &attempts, &code));
    // Ensures that the first re-check is really running; without this the second call might find
    // the thread not yet busy.
    ASSERT_TRUE(gate.WaitArrived());

    // The result is that of the PIN command: it stays true even though the re-check could not be
    // started.
    EXPECT_TRUE(mgr->VerifyPin(0, "1234", &attempts, &code));
    EXPECT_EQ(LogCount(4, "CheckSimLockThread StartThread false!"), 1);
    EXPECT_TRUE(mgr->UnblockPin(0, "1", "2", &attempts, &code));
    // The same text is written at level 4 after VerifyPin and at level 2 after UnblockPin, so the
    // two counts do not mix.
    EXPECT_EQ(LogCount(2, "CheckSimLockThread StartThread false!"), 1);
    mgr->StartCheckSimLock();
    // A direct start logs at level 2 as well, which brings that count from 1 to 2.
    EXPECT_EQ(LogCount(2, "CheckSimLockThread StartThread false!"), 2);

    gate.Open();
    ASSERT_TRUE(WaitEvent(EVT_INIT_COMPLETE));
    EXPECT_TRUE(WaitSimLockIdle());
    // Three refused starts leave no trace: they were not queued to run after the first one.
    EXPECT_EQ(fake.calls.Count("CheckSimRecord"), 1);
}

TEST_F(PinOperations, ResultCodeAndAttemptsMayBeNullOnTheAtPath)
{
    // Passed through unchanged: the detection module decides what it writes.
    unsigned char* seenAttempts = reinterpret_cast<unsigned char*>(1);
    // Both begin as non-null values that are never dereferenced, so a null afterwards proves that
    // the fake was called and received null.
    int* seenCode = reinterpret_cast<int*>(1);
    fake.command.verifyPin = [&](unsigned char, const char*, unsigned char* left, int* out) {
        seenAttempts = left;
        seenCode = out;
        // A failure, so that nothing is resumed and only the passing of the arguments is tested.
        return false;
    };
    EXPECT_FALSE(mgr->VerifyPin(0, nullptr, nullptr, nullptr));
    EXPECT_EQ(seenAttempts, nullptr);
    EXPECT_EQ(seenCode, nullptr);
}

class PinWithoutModule : public PinTest {
protected:
    // The false makes the fixture build its install directory without the detection module; the
    // rest of the set-up is the same.
    PinWithoutModule() : PinTest(false) {}
};

TEST_F(PinWithoutModule, EveryOperationFails)
{
    for (const PinOpCase& op : PinOps()) {
        int code = kUntouchedCode;
        unsigned char attempts = kUntouchedAttempts;
        // Without a module every operation behaves as it does without a command object: it returns
        // false and leaves both outputs alone.
        EXPECT_FALSE(op.call(*mgr, 0, &code, &attempts)) << op.name;
        EXPECT_EQ(code, kUntouchedCode);
        EXPECT_EQ(attempts, kUntouchedAttempts);
    }
}
