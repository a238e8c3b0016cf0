// What a PIN operation on the Mobile Broadband path restarts, and what
// VerifyPin logs there, on the emulated device database and service.
#include <cstring>

#include "AllocFailure.h"
#include "DetectDevPresets.h"
#include "DeviceMgrHost.h"
#include "EmuDeviceDbFixture.h"
#include "PinFixture.h"
#include "Platform/OsVersion.h"
#include "PlatformTestHooks.h"

using namespace pintest;

namespace {

// Every allocation that may fail (new (std::nothrow)) fails while it lives;
// the PIN object is the one such allocation on the PIN path.
class NothrowNewFails : public testsupport::ScopedAllocFault {
public:
    NothrowNewFails() : ScopedAllocFault(Plan()) {}

private:
    // Static because it runs as an argument of the base constructor, when no object exists yet.
    static testsupport::AllocFaultPlan Plan()
    {
        testsupport::AllocFaultPlan plan;
        plan.bFailLater = true;
        plan.bNothrowOnly = true;
        return plan;
    }
};

// The same text as the commandPortName of the simulated modem below, in narrow characters: the
// detection module and the device database have to speak of the same port. Change both together.
constexpr const char* kPortName = "Sim Modem AT Interface (COM9)";

// Derives from the device database fixture instead of PinTest, so it sets up the module, host and
// subscribers itself and repeats the small log and wait helpers.
class PinMbn : public testsupport::EmuDeviceDbTest {
protected:
    void SetUp() override
    {
        EmuDeviceDbTest::SetUp();
        // Version 6.1 is Windows 7, the first Windows with the Mobile Broadband API. It is set
        // before the manager is created.
        platform::SetOsVersionForTest({6, 1, 7601, platform::kPlatformWin32Nt});

        emuos::EmuModemDesc desc;
        desc.commandPortName = L"Sim Modem AT Interface (COM9)";
        desc.adapterName = L"Sim Mobile Broadband Adapter";
        // The netCfgInstanceId in this result is the key under which the tests set and read the
        // PIN state of the simulated card.
        m_modem = emuos::AddModem(desc);

        // A SIM card present that asks for no code once the PIN is given.
        testsupport::presets::SimCardPresent(fake);
        fake.command.getPortName = [](int kind, char* buffer, int* length) {
            if (kind != 3)
                return false;
            // strncpy fills the rest with zeros, so 259 bytes are written however short the name
            // is; the caller's buffer must hold them. The length leaves out the terminator.
            std::strncpy(buffer, kPortName, 259);
            *length = static_cast<int>(std::strlen(kPortName));
            return true;
        };
        testsupport::SetFakeDetectDev(&fake);
        m_dir = std::make_unique<testsupport::FakeInstallDir>();
        mgr = std::make_unique<CDeviceMgrImpl>();
        mgr->SetHost(&host);
        // The host and the manager know each other from here on, which is why TearDown clears this
        // pointer before it destroys the manager.
        host.deviceMgr = mgr.get();
        SetModuleHost(&host);
        mgr->RegisterInitCallback(&notices);
        mgr->RegisterDeviceCallback(&events);
        // No device list is raised in these tests; the device and its SIM are declared present by
        // hand so that a correct code has something to resume.
        Access::SetDevicePresent(*mgr, true);
        Access::SetSimState(*mgr, SIM_STATE_PRESENT);
    }

    void TearDown() override
    {
        host.deviceMgr = nullptr;
        // The manager goes while the module host, the install directory and the fake module are
        // still in place, since its destructor may still use them.
        mgr.reset();
        SetModuleHost(nullptr);
        m_dir.reset();
        testsupport::SetFakeDetectDev(nullptr);
        platform::ResetOsVersionForTest();
        EmuDeviceDbTest::TearDown();
    }

    bool Logged(const std::string& text)
    {
        for (const testsupport::LogRecord& r : host.log.Records())
            if (r.message == text)
                return true;
        return false;
    }
    bool WaitSimLockIdle()
    {
        return WaitUntil([this] { return !Access::SimLockThreadRunning(*mgr); });
    }

    FakeDetectDev fake;
    testsupport::DeviceMgrHost host;
    NoticeRecorder notices;
    EventRecorder events;
    std::unique_ptr<CDeviceMgrImpl> mgr;
    emuos::EmuModemInfo m_modem;

private:
    std::unique_ptr<testsupport::FakeInstallDir> m_dir;
};

} // namespace

TEST_F(PinMbn, CorrectVerifyWhilePendingResumesInitialisation)
{
    Access::SetPinPending(*mgr, true);
    unsigned char attempts = 0;
    int code = 0;
    EXPECT_TRUE(mgr->VerifyPin(0, "1234", &attempts, &code));
    ASSERT_TRUE(WaitUntil([this] { return events.Has(EVT_INIT_COMPLETE); }));
    EXPECT_TRUE(WaitSimLockIdle());
    EXPECT_FALSE(Access::PinPending(*mgr));
    // A count of zero shows that the code went to the simulated Mobile Broadband service and not
    // to the AT command object.
    EXPECT_EQ(fake.calls.Count("VerifyPin"), 0);
    EXPECT_TRUE(Logged("CDeviceMgrImpl::VerifyPin() input pincode enter."));
    EXPECT_TRUE(Logged("CDeviceMgrImpl::VerifyPin() unlock with wwan."));
    EXPECT_TRUE(Logged("CDeviceMgrImpl::VerifyPin() leave."));
    EXPECT_FALSE(Logged("CDeviceMgrImpl::VerifyPin() unlock with AT."));
}

TEST_F(PinMbn, WrongVerifyWhilePendingWritesTheAttemptsAndKeepsWaiting)
{
    Access::SetPinPending(*mgr, true);
    unsigned char attempts = 0;
    int code = 0;
    EXPECT_FALSE(mgr->VerifyPin(0, "0000", &attempts, &code));
    // The simulated card counts down from three attempts, so one wrong code leaves 2.
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(WaitSimLockIdle());
    EXPECT_TRUE(Access::PinPending(*mgr));
    // The re-check would look up the SIM record, so zero lookups mean that none has started.
    EXPECT_EQ(fake.calls.Count("CheckSimRecord"), 0);
    EXPECT_TRUE(notices.Codes().empty());
}

TEST_F(PinMbn, UnblockWhilePendingResumesInitialisation)
{
    emuos::SimPinState blocked; // three wrong PINs: the card asks for the PUK
    blocked.pin1Attempts = 0;
    emuos::AddMbnInterface(m_modem.netCfgInstanceId, blocked);
    Access::SetPinPending(*mgr, true);
    unsigned char attempts = 0;
    int code = 0;
    EXPECT_TRUE(mgr->UnblockPin(0, "12345678", "4321", &attempts, &code));
    ASSERT_TRUE(WaitUntil([this] { return events.Has(EVT_INIT_COMPLETE); }));
    EXPECT_TRUE(WaitSimLockIdle());
    // The unblock also sets the new PIN on the card, so 4321 is what the card expects from now on.
    EXPECT_EQ(emuos::GetPinState(m_modem.netCfgInstanceId)->pin1, "4321");
}

TEST_F(PinMbn, ChangeEnableDisableNeverResume)
{
    Access::SetPinPending(*mgr, true);
    int code = 0;
    emuos::SimPinState unlocked; // no PIN asked: the card takes these operations
    unlocked.pin1Enabled = false;
    emuos::AddMbnInterface(m_modem.netCfgInstanceId, unlocked);
    // The three calls build on each other: enabling needs 1234, the change turns it into 2468, and
    // disabling is accepted only with that new code.
    EXPECT_TRUE(mgr->EnablePin(0, "1234", &code));
    EXPECT_TRUE(emuos::GetPinState(m_modem.netCfgInstanceId)->pin1Enabled);
    EXPECT_TRUE(mgr->ChangePin(0, "1234", "2468", &code));
    EXPECT_EQ(emuos::GetPinState(m_modem.netCfgInstanceId)->pin1, "2468");
    EXPECT_TRUE(mgr->DisablePin(0, "2468", &code));
    EXPECT_FALSE(emuos::GetPinState(m_modem.netCfgInstanceId)->pin1Enabled);
    EXPECT_TRUE(WaitSimLockIdle());
    EXPECT_TRUE(Access::PinPending(*mgr));
    // Three successes while a code is pending, and still no re-check: only VerifyPin and
    // UnblockPin resume the initialisation.
    EXPECT_EQ(fake.calls.Count("CheckSimRecord"), 0);
    for (const char* name : {"ChangePin", "EnablePin", "DisablePin"})
        EXPECT_EQ(fake.calls.Count(name), 0) << name;
}

TEST_F(PinMbn, VerifyWithoutMemoryForThePinObjectFails)
{
    Access::SetPinPending(*mgr, true);
    // Marker values: if either differs afterwards, the failing call has written to its output.
    unsigned char attempts = 0x5A;
    int code = 0x5A;
    // Starts as true, so the false checked below can only come from the call.
    bool result = true;
    {
        // The block holds just the call, so the checks after it run with memory available again.
        NothrowNewFails fail;
        result = mgr->VerifyPin(0, "1234", &attempts, &code);
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(attempts, 0x5A);
    EXPECT_EQ(code, 0x5A);
    EXPECT_TRUE(Logged("NON_MEMORY"));
    EXPECT_TRUE(Logged("CDeviceMgrImpl::VerifyPin() input pincode enter."));
    EXPECT_TRUE(Logged("CDeviceMgrImpl::VerifyPin() leave."));
    // Neither path is logged: the operation gives up before choosing one, and the missing object
    // does not make it fall back to AT commands.
    EXPECT_FALSE(Logged("CDeviceMgrImpl::VerifyPin() unlock with wwan."));
    EXPECT_FALSE(Logged("CDeviceMgrImpl::VerifyPin() unlock with AT."));
    EXPECT_EQ(fake.calls.Count("VerifyPin"), 0);
    EXPECT_TRUE(WaitSimLockIdle());
    EXPECT_TRUE(Access::PinPending(*mgr));

    // The other operations fail the same way.
    {
        NothrowNewFails fail;
        EXPECT_FALSE(mgr->EnablePin(0, "1234", &code));
        EXPECT_FALSE(mgr->DisablePin(0, "1234", &code));
        EXPECT_FALSE(mgr->ChangePin(0, "1234", "4321", &code));
        EXPECT_FALSE(mgr->UnblockPin(0, "12345678", "4321", &attempts, &code));
    }
    EXPECT_EQ(code, 0x5A);

    // Memory back: the next operation creates the object and succeeds.
    EXPECT_TRUE(mgr->VerifyPin(0, "1234", &attempts, &code));
    // The code was still pending after all the failures, so this first success is the one that
    // resumes the initialisation.
    EXPECT_TRUE(WaitUntil([this] { return events.Has(EVT_INIT_COMPLETE); }));
}

// PIN operations that start at once share one PIN object: the first creation
// is held inside the object's constructor until every operation has entered
// the selection; none of them may build a second object meanwhile.
TEST_F(PinMbn, OperationsStartedAtOnceShareOnePinObject)
{
    constexpr int kOperations = 4;
    struct Watch {
        testsupport::Gate firstObject;
        std::atomic<int> objects{0};
        std::atomic<int> entered{0};
    };
    // The hook holds its own reference to the counters and the gate, so a log record written after
    // the test body still finds them.
    auto watch = std::make_shared<Watch>(); // outlives the test body: the hook stays set
    // The hook runs inside the log call of the operation's thread. Blocking on the constructor's
    // message therefore holds that thread in the middle of building the object.
    host.log.onWrite = [watch](const testsupport::LogRecord& r) {
        if (r.message == "MbnPinSelectDevice Enter!")
            ++watch->entered;
        // Only the first object waits at the gate. A second one would pass straight through and
        // raise the count to 2, so the test would fail at the count and not hang.
        if (r.message == "CMbnPin::CMbnPin()" && ++watch->objects == 1)
            watch->firstObject.Arrive();
    };
    std::vector<std::thread> operations;
    for (int i = 0; i < kOperations; ++i)
        operations.emplace_back([this] {
            // Each thread has its own result code; the operations share the manager and nothing
            // else here.
            int code = 0;
            mgr->EnablePin(0, "1234", &code);
        });
    // EXPECT and not ASSERT up to the joins: leaving the test here would destroy joinable threads,
    // which ends the program, and would leave the first one stuck at the gate.
    EXPECT_TRUE(watch->firstObject.WaitArrived());
    // The count includes the thread held in the constructor: that one and three others have
    // entered before the gate opens.
    EXPECT_TRUE(WaitUntil([&] { return watch->entered.load() == kOperations; }));
    watch->firstObject.Open();
    for (std::thread& t : operations)
        t.join();
    EXPECT_EQ(watch->objects.load(), 1);
    EXPECT_TRUE(Access::HasMbnPin(*mgr));
}
