// Destruction of the device manager while PIN operations are under way: the
// objects an operation uses outlive it (within a bound), and no PIN object is
// made or used once destruction has begun.
#include <atomic>
#include <cstring>
#include <thread>

#include "DeviceMgrHost.h"
#include "EmuDeviceDbFixture.h"
#include "PinFixture.h"
#include "Platform/OsVersion.h"
#include "PlatformTestHooks.h"
#include "TestOs.h"

using namespace pintest;

namespace {

constexpr const char* kPortName = "Sim Modem AT Interface (COM7)";

// Position of the first record with that message, or -1.
int LogIndexOf(testsupport::FakeHost& host, const std::string& text)
{
    const std::vector<testsupport::LogRecord> records = host.log.Records();
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].message == text)
            return static_cast<int>(i);
    return -1;
}

// A device manager on the Mobile Broadband path: Windows 7 and a WWAN modem
// on the emulated device database and service.
class PinShutdownMbn : public testsupport::EmuDeviceDbTest {
protected:
    void SetUp() override
    {
        EmuDeviceDbTest::SetUp();
        platform::SetOsVersionForTest({6, 1, 7601, platform::kPlatformWin32Nt});

        emuos::EmuModemDesc desc;
        desc.commandPortName = L"Sim Modem AT Interface (COM7)";
        m_modem = emuos::AddModem(desc);
        fake.command.getPortName = [](int kind, char* buffer, int* length) {
            if (kind != 3)
                return false;
            std::strncpy(buffer, kPortName, 259);
            *length = static_cast<int>(std::strlen(kPortName));
            return true;
        };
        testsupport::SetFakeDetectDev(&fake);
        m_dir = std::make_unique<testsupport::FakeInstallDir>();
        mgr = std::make_unique<CDeviceMgrImpl>();
        mgr->SetHost(&host);
        host.deviceMgr = mgr.get();
        SetModuleHost(&host);
    }

    void TearDown() override
    {
        host.deviceMgr = nullptr;
        mgr.reset();
        SetModuleHost(nullptr);
        m_dir.reset();
        testsupport::SetFakeDetectDev(nullptr);
        platform::ResetOsVersionForTest();
        EmuDeviceDbTest::TearDown();
    }

    FakeDetectDev fake;
    testsupport::DeviceMgrHost host;
    std::unique_ptr<CDeviceMgrImpl> mgr;
    emuos::EmuModemInfo m_modem;

    // The detection module as the device manager loads it.
    std::string ModulePath() const { return m_dir->Path() + "DetectDev" + testsupport::kModuleSuffix; }

private:
    std::unique_ptr<testsupport::FakeInstallDir> m_dir;
};

TEST_F(PinShutdownMbn, DestructionWaitsForARequestThatRunsItsFullTime)
{
    // The service accepts the request and never completes it: the operation
    // waits its 30 s on the PIN object while the manager is destroyed.
    emuos::EmuMbnBehaviour behaviour;
    behaviour.completes = false;
    emuos::SetMbnBehaviour(m_modem.netCfgInstanceId, behaviour);

    std::atomic<bool> done{false};
    bool result = true;
    std::thread op([&] {
        unsigned char attempts = 0;
        int code = 0;
        result = mgr->VerifyPin(0, "1234", &attempts, &code);
        done.store(true);
    });
    ASSERT_TRUE(WaitUntil([] { return emuos::GetCounters().pinRequests == 1; }));
    host.deviceMgr = nullptr;
    mgr.reset();
    EXPECT_TRUE(done.load()) << "the destructor returned while the operation was still running";
    op.join();
    EXPECT_FALSE(result);
    const int timedOut = LogIndexOf(host, "CMbnPin::VerifyPin()  ret != WAIT_OBJECT_0 !");
    const int left = LogIndexOf(host, "Leave ~CDeviceMgrImpl!");
    ASSERT_GE(timedOut, 0);
    ASSERT_GE(left, 0);
    EXPECT_LT(timedOut, left);
}

TEST_F(PinShutdownMbn, NoPinObjectIsMadeOnceDestructionBegan)
{
    // The operations themselves take the command path then (the host no longer
    // hands out the command object, so no adapter is found); the selection
    // must not make an object that the destructor may already have passed.
    Access::SetExiting(*mgr, true);
    mgr->MbnPinSelectDevice();
    EXPECT_EQ(Access::SelectMbnPin(*mgr), nullptr);
    EXPECT_FALSE(Access::HasMbnPin(*mgr));
    EXPECT_FALSE(host.log.Contains("CMbnPin::CMbnPin()"));
    EXPECT_TRUE(host.log.Contains("MbnPinSelectDevice Leave!"));
}

TEST_F(PinShutdownMbn, AnExistingPinObjectIsNotHandedOutOnceDestructionBegan)
{
    int code = 0;
    unsigned char attempts = 0;
    EXPECT_TRUE(mgr->VerifyPin(0, "1234", &attempts, &code)); // the card asks for its PIN
    ASSERT_TRUE(Access::HasMbnPin(*mgr));
    EXPECT_NE(Access::SelectMbnPin(*mgr), nullptr);
    Access::SetExiting(*mgr, true);
    EXPECT_EQ(Access::SelectMbnPin(*mgr), nullptr);
    EXPECT_TRUE(Access::HasMbnPin(*mgr)); // still there for the destructor to stop
}

TEST_F(PinShutdownMbn, DestructionTakesThePinObjectUnderItsMutex)
{
    int code = 0;
    unsigned char attempts = 0;
    EXPECT_TRUE(mgr->VerifyPin(0, "1234", &attempts, &code)); // the card asks for its PIN
    testsupport::Gate gate;
    std::thread holder([&] {
        JMutexAutoLock lock(Access::MbnMutex(*mgr));
        gate.Arrive(); // held until the test opens the gate
    });
    ASSERT_TRUE(gate.WaitArrived());
    host.deviceMgr = nullptr;
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        mgr.reset();
        destroyed.store(true);
    });
    // The detection module goes first; the PIN object only with the mutex.
    ASSERT_TRUE(WaitUntil([&] { return fake.calls.Count("Release") > 0 || destroyed.load(); }));
    // Unloading the module is the last step before the mutex.
    EXPECT_TRUE(WaitUntil([&] { return !testsupport::IsModuleLoaded(ModulePath()) || destroyed.load(); }));
    EXPECT_FALSE(destroyed.load());
    EXPECT_FALSE(host.log.Contains("Leave ~CDeviceMgrImpl!"));
    gate.Open();
    destroyer.join();
    holder.join();
    EXPECT_TRUE(host.log.Contains("Leave ~CDeviceMgrImpl!"));
}

// The command path: the detection module outlives an operation under way.
class PinShutdownAt : public PinTest {};

TEST_F(PinShutdownAt, DestructionWaitsForAnOperationInTheModule)
{
    Gate gate;
    fake.command.verifyPin = [&gate](unsigned char, const char*, unsigned char*, int*) {
        gate.Arrive();
        return true;
    };
    bool result = false;
    std::thread op([&] {
        unsigned char attempts = 0;
        int code = 0;
        result = mgr->VerifyPin(0, "1234", &attempts, &code);
    });
    ASSERT_TRUE(gate.WaitArrived());
    const int64_t startMs = platform::NowMs();
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        mgr.reset();
        destroyed.store(true);
    });
    // Either the destructor waits (its waiting moves the virtual clock) or,
    // wrongly, it finishes under the operation.
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load() || platform::NowMs() - startMs >= 1000; }));
    EXPECT_FALSE(destroyed.load());
    EXPECT_EQ(fake.releases.load(), 0);
    gate.Open();
    destroyer.join();
    op.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(fake.releases.load(), 1);
    EXPECT_LT(platform::NowMs() - startMs, 35000);
}

TEST_F(PinShutdownAt, EveryOperationIsCountedWhileItRuns)
{
    Gate gates[5];
    std::atomic<int> seen{-1};
    auto arrive = [&](int i) {
        seen.store(Access::PinOpsInFlight(*mgr).load());
        gates[i].Open(); // nothing to wait for: the count is read inside the call
        gates[i].Arrive();
    };
    fake.command.verifyPin = [&](unsigned char, const char*, unsigned char*, int*) {
        arrive(0);
        return true;
    };
    fake.command.changePin = [&](unsigned char, const char*, const char*, int*) {
        arrive(1);
        return true;
    };
    fake.command.unblockPin = [&](unsigned char, const char*, const char*, unsigned char*, int*) {
        arrive(2);
        return true;
    };
    fake.command.enablePin = [&](unsigned char, const char*, int*) {
        arrive(3);
        return true;
    };
    fake.command.disablePin = [&](unsigned char, const char*, int*) {
        arrive(4);
        return true;
    };
    unsigned char attempts = 0;
    int code = 0;
    const std::function<bool()> calls[] = {
        [&] { return mgr->VerifyPin(0, "1234", &attempts, &code); },
        [&] { return mgr->ChangePin(0, "1234", "4321", &code); },
        [&] { return mgr->UnblockPin(0, "12345678", "4321", &attempts, &code); },
        [&] { return mgr->EnablePin(0, "1234", &code); },
        [&] { return mgr->DisablePin(0, "1234", &code); },
    };
    for (int i = 0; i < 5; ++i) {
        seen.store(-1);
        EXPECT_TRUE(calls[i]()) << i;
        EXPECT_EQ(seen.load(), 1) << i;
        EXPECT_EQ(Access::PinOpsInFlight(*mgr).load(), 0) << i;
    }
}

TEST_F(PinShutdownAt, TheWaitForOperationsIsBounded)
{
    ++Access::PinOpsInFlight(*mgr); // an operation that never leaves
    const int64_t startMs = platform::NowMs();
    Access::WaitForPinOpsInFlight(*mgr);
    const int64_t waitedMs = platform::NowMs() - startMs;
    --Access::PinOpsInFlight(*mgr);
    EXPECT_GE(waitedMs, 35000);
    EXPECT_LT(waitedMs, 36000);
    // None under way: no wait at all.
    const int64_t againMs = platform::NowMs();
    Access::WaitForPinOpsInFlight(*mgr);
    EXPECT_EQ(platform::NowMs(), againMs);
}

} // namespace
