// Whole flows with a modem that is plugged in: a PIN to enter, a SIM lock
// found right after activation, and shutdown while the re-check waits.
#include <atomic>
#include <chrono>
#include <cstring>

#include "PinFixture.h"

using namespace pintest;

namespace {

// The zeroed struct and the copy of at most size - 1 characters keep the id terminated; a longer
// id is cut, not overrun.
PRODUCT_INFO Product(const char* id, int port)
{
    PRODUCT_INFO p{};
    std::strncpy(p.szDeviceId, id, sizeof(p.szDeviceId) - 1);
    p.iPort = port;
    return p;
}

class PinFlow : public PinTest {
protected:
    void SetUp() override
    {
        // The arrival state is reached without a manager, so it can carry over from one test to
        // the next. It is reset before a manager exists and again after the manager is gone.
        ResetDeviceArrivalStateForTest();
        PinTest::SetUp();
    }
    void TearDown() override
    {
        PinTest::TearDown();
        ResetDeviceArrivalStateForTest();
    }

    // The detection module reports one modem and the subscriber selects it.
    void PlugIn()
    {
        // The handler that a test has set is kept and called after the selection. A test therefore
        // sets its own onNotice before PlugIn; setting it afterwards would replace the selection
        // as well.
        auto previous = notices.onNotice;
        notices.onNotice = [this, previous](int code, intptr_t data) {
            if (code == NOTIFY_DEVICE_LIST) {
                IDeviceInfo* info = reinterpret_cast<IDeviceInfo*>(data);
                // An empty list gives false here and no device is selected.
                if (info->MoveFirst())
                    mgr->SwitchToDevice(info->GetPort());
            }
            return previous ? previous(code, data) : true;
        };
        PRODUCT_INFO products[] = {Product("A1010", 5)};
        PRODUCT_LIST list{1, products};
        // A failed ASSERT leaves only PlugIn, not the calling test, which then goes on to its own
        // waits and fails there.
        ASSERT_TRUE(fake.Raise(EVT_DEVICE_LIST, &list));
    }

    // A SIM that asks for the PIN until the code "1234" has been given.
    void ScriptPinRequest()
    {
        fake.command.queryPinRequest = [](int, int* value, int* error) {
            *value = 1; // anything but 8: a code has to be entered
            *error = 0;
            return true;
        };
        // The state follows m_bUnlocked: 1 while the code is missing, 0 once it was given. The
        // re-check after a correct code reads this, so the same script serves both halves of a
        // flow.
        fake.command.getPinState = [this](unsigned char* state, unsigned char*, char*, int*) {
            *state = m_bUnlocked.load() ? 0 : 1;
            return true;
        };
        // A wrong code lowers the counter before it is reported: the first one turns 3 into 2 and
        // returns false with code 16. The right code writes neither output.
        fake.command.verifyPin = [this](unsigned char, const char* pin, unsigned char* attempts, int* code) {
            if (std::string(pin) == "1234") {
                m_bUnlocked.store(true);
                return true;
            }
            *attempts = static_cast<unsigned char>(--m_nAttempts);
            *code = 16;
            return false;
        };
    }

    // Atomic because the test's thread changes them through VerifyPin and UnblockPin while the
    // manager's own threads may query the state.
    std::atomic<bool> m_bUnlocked{false};
    std::atomic<int> m_nAttempts{3};
};

} // namespace

TEST_F(PinFlow, WrongCodeKeepsWaitingAndTheRightOneCompletes)
{
    ScriptPinRequest();
    PlugIn();
    ASSERT_TRUE(WaitUntil([this] { return notices.Has(NOTIFY_INPUT_PIN); }));
    // The notice alone does not show that the manager has settled, so readiness is awaited
    // separately before a code is entered.
    ASSERT_TRUE(WaitUntil([this] { return Access::Ready(*mgr); }));
    EXPECT_TRUE(Access::PinPending(*mgr));

    unsigned char attempts = 0;
    int code = 0;
    EXPECT_FALSE(mgr->VerifyPin(0, "0000", &attempts, &code));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(code, 16);
    // The wait comes before the checks, so that a re-check started by mistake would have run to
    // its end and shown its effect.
    EXPECT_TRUE(WaitSimLockIdle());
    EXPECT_TRUE(Access::PinPending(*mgr));
    EXPECT_FALSE(events.Has(EVT_INIT_COMPLETE));

    EXPECT_TRUE(mgr->VerifyPin(0, "1234", &attempts, &code));
    ASSERT_TRUE(WaitEvent(EVT_INIT_COMPLETE));
    EXPECT_TRUE(WaitSimLockIdle());
    EXPECT_FALSE(Access::PinPending(*mgr));
    EXPECT_TRUE(Access::Ready(*mgr));
    // The re-check reads state 0 after the right code, so the subscriber is not asked a second
    // time.
    EXPECT_FALSE(notices.Has(NOTIFY_CODE_STILL_ASKED));
}

TEST_F(PinFlow, UnblockWithThePukCompletes)
{
    ScriptPinRequest();
    // Only this PUK unlocks. A different one would store false and return false, leaving the code
    // request in place.
    fake.command.unblockPin = [this](unsigned char, const char* puk, const char*, unsigned char*, int*) {
        m_bUnlocked.store(std::string(puk) == "12345678");
        return m_bUnlocked.load();
    };
    PlugIn();
    ASSERT_TRUE(WaitUntil([this] { return notices.Has(NOTIFY_INPUT_PIN) && Access::Ready(*mgr); }));
    unsigned char attempts = 0;
    int code = 0;
    EXPECT_TRUE(mgr->UnblockPin(0, "12345678", "4321", &attempts, &code));
    ASSERT_TRUE(WaitEvent(EVT_INIT_COMPLETE));
    EXPECT_FALSE(Access::PinPending(*mgr));
}

TEST_F(PinFlow, SimLockWithRestartRequestEndsTheInitialisation)
{
    WriteRunInfo("otksl_auto_check=y");
    fake.command.autoCheckSimLock = [](int* state, unsigned char*, int*) {
        *state = 2;
        return true;
    };
    // The notice passes the address of a 32-bit answer; the 1 written there is the request to
    // restart the device.
    notices.onNotice = [](int code, intptr_t data) {
        if (code == NOTIFY_SIM_LOCKED)
            *reinterpret_cast<int32_t*>(data) = 1;
        return true;
    };
    PlugIn();
    ASSERT_TRUE(WaitUntil([this] { return fake.calls.Count("Restart") == 1; }));
    // The notice list is compared as a whole, so it is read only after the thread that raises the
    // notices has ended.
    ASSERT_TRUE(WaitUntil([this] { return !Access::InitThreadRunning(*mgr); }));
    std::vector<int> codes = notices.Codes();
    EXPECT_EQ(codes, (std::vector<int>{NOTIFY_DEVICE_LIST, NOTIFY_PHASE_END, NOTIFY_SIM_LOCKED}));
    // The flow stops at the lock: the SIM status is not queried and no completion follows.
    EXPECT_EQ(fake.calls.Count("GetSimStatus"), 0);
    EXPECT_FALSE(events.Has(EVT_INIT_COMPLETE));
    EXPECT_EQ(LogCount(1, "RestartDevice"), 1);
}

TEST_F(PinFlow, SimLockWithoutRestartRequestGoesOnAsUnlocked)
{
    WriteRunInfo("otksl_auto_check=y");
    fake.command.autoCheckSimLock = [](int* state, unsigned char*, int*) {
        *state = 1;
        return true;
    };
    fake.command.queryPinRequest = [](int, int* value, int* error) {
        *value = 8; // no code to enter
        *error = 0;
        return true;
    };
    // No onNotice was set here, so the answer behind the SIM-lock notice is left as the manager
    // prepared it, and the flow goes on to the completion without a restart.
    PlugIn();
    ASSERT_TRUE(WaitEvent(EVT_INIT_COMPLETE));
    EXPECT_TRUE(WaitUntil([this] { return !Access::InitThreadRunning(*mgr); }));
    EXPECT_EQ(fake.calls.Count("Restart"), 0);
    EXPECT_TRUE(notices.Has(NOTIFY_SIM_LOCKED));
    EXPECT_FALSE(Access::PinPending(*mgr));
}

TEST_F(PinFlow, ShutdownWhileTheReCheckWaitsForTheCodeState)
{
    // The code state never comes: the wait polls every 2 s until it sees the
    // exiting flag.
    std::atomic<int> queries{0};
    fake.command.getPinState = [&queries](unsigned char*, unsigned char*, char*, int* error) {
        ++queries;
        *error = 14;
        return false;
    };
    // Both states are set directly, so a correct code starts the re-check without a device list or
    // an initialisation thread.
    Access::SetDevicePresent(*mgr, true);
    Access::SetPinPending(*mgr, true);
    unsigned char attempts = 0;
    int code = 0;
    ASSERT_TRUE(mgr->VerifyPin(0, "1234", &attempts, &code));
    // One query proves that the re-check has reached its wait; destroying the manager earlier
    // could miss the case under test.
    ASSERT_TRUE(WaitUntil([&queries] { return queries.load() >= 1; }));
    // This measures real time, not the fixture's virtual clock: the destructor must come back
    // promptly although the code state never arrives.
    const auto start = std::chrono::steady_clock::now();
    mgr.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    const int after = queries.load();
    testsupport::LetVirtualTimePass(20'000, 2'000); // ten of the wait's polls
    // A polling thread that survived the manager would have raised the count during the ten
    // intervals.
    EXPECT_EQ(queries.load(), after);
    SetUp(); // a fresh manager for the fixture's tear-down
}
