// The PIN operations of the device manager through the Mobile Broadband
// path, end to end on the emulated database and service.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "DeviceMgrHost.h"
#include "DeviceMgrImpl.h"
#include "EmuDeviceDbFixture.h"
#include "FakeDetectDev.h"
#include "Platform/OsVersion.h"
#include "PlatformTestHooks.h"

using namespace testsupport;

namespace {

// Values that no expected result uses (the attempts are 2 or 9, the codes 265 to 267), so an
// output that still holds them was not written.
constexpr unsigned char kUntouchedAttempts = 77;
constexpr int kUntouchedCode = -5;

// Puts a CDeviceMgrImpl on the simulated database, with a fake behind the AT path. Which path an
// operation took shows in the log, in the emuos counters, and in m_fake.calls, which counts the
// operations that reached the AT side.
class MbnPathTest : public EmuDeviceDbTest {
protected:
    void SetUp() override
    {
        EmuDeviceDbTest::SetUp();
        // Windows 7, the version on which the Mobile Broadband path is open. A test for older
        // systems sets another version before its calls.
        SetVersion(6, 1);
        SetFakeDetectDev(&m_fake);
        m_dir = std::make_unique<FakeInstallDir>();
        // Only kind 3 has a port. The name is read from m_strPort at the time of the call, so
        // AddModem may set it after SetUp. strncpy fills the rest of the 259 bytes with zeros, so
        // the caller's buffer must have that much room.
        m_fake.command.getPortName = [this](int kind, char* buffer, int* length) {
            if (kind != 3)
                return false;
            std::strncpy(buffer, m_strPort.c_str(), 259);
            *length = static_cast<int>(m_strPort.size());
            return true;
        };
        m_mgr = std::make_unique<CDeviceMgrImpl>();
        m_mgr->SetHost(&m_host);
        m_host.deviceMgr = m_mgr.get();
        SetModuleHost(&m_host);
    }
    // The host's pointer to the manager is cleared before the manager goes. The manager is
    // destroyed while the module host, the install directory and the fake still exist, because its
    // worker may be running until then.
    void TearDown() override
    {
        m_host.deviceMgr = nullptr;
        m_mgr.reset(); // stops the PIN object's worker
        SetModuleHost(nullptr);
        m_dir.reset();
        SetFakeDetectDev(nullptr);
        platform::ResetOsVersionForTest();
        EmuDeviceDbTest::TearDown();
    }

    static void SetVersion(uint32_t major, uint32_t minor)
    {
        platform::SetOsVersionForTest({major, minor, 7601, platform::kPlatformWin32Nt});
    }

    // With wwan false the modem is in the database but does not answer as a WWAN device. m_strPort
    // gets the same text as the command port, so that the fake's port name matches the modem in
    // the database.
    emuos::EmuModemInfo AddModem(bool wwan = true)
    {
        emuos::EmuModemDesc desc;
        desc.wwan = wwan;
        desc.commandPortName = L"Sim Modem AT Interface (COM7)";
        desc.adapterName = L"Sim Mobile Broadband Adapter";
        m_strPort = "Sim Modem AT Interface (COM7)";
        return emuos::AddModem(desc);
    }

    // Counts the records whose whole message equals the text; each comparison adds 0 or 1.
    int LogCount(const std::string& text)
    {
        int count = 0;
        for (const LogRecord& record : m_host.log.Records())
            count += record.message == text;
        return count;
    }

    FakeDetectDev m_fake;
    std::unique_ptr<FakeInstallDir> m_dir;
    DeviceMgrHost m_host;
    std::unique_ptr<CDeviceMgrImpl> m_mgr;
    std::string m_strPort;
};

TEST_F(MbnPathTest, VerifyPinOnWindows7WithAWwanModem)
{
    const emuos::EmuModemInfo modem = AddModem();
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    // A wrong PIN is a completed request: the attempts left are written, the code is not.
    EXPECT_FALSE(m_mgr->VerifyPin(0, "9999", &attempts, &code));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(code, kUntouchedCode);
    EXPECT_EQ(emuos::GetPinState(modem.netCfgInstanceId)->pin1Attempts, 2);
    EXPECT_TRUE(m_host.log.Contains("CDeviceMgrImpl::VerifyPin() unlock with wwan."));
    EXPECT_TRUE(m_host.log.Contains("SelectDevice Success!"));

    // Set again, because the failed call left 2 here; only then does the next check show that a
    // success writes no attempts.
    attempts = kUntouchedAttempts;
    EXPECT_TRUE(m_mgr->VerifyPin(0, "1234", &attempts, &code));
    EXPECT_EQ(attempts, kUntouchedAttempts);
    EXPECT_EQ(code, kUntouchedCode);
    EXPECT_EQ(m_fake.calls.Count("VerifyPin"), 0);

    // Kind 2 is neither of the two known PINs, which gives code 266.
    EXPECT_FALSE(m_mgr->VerifyPin(2, "1234", &attempts, &code));
    EXPECT_EQ(code, 266);
}

TEST_F(MbnPathTest, TheOtherOperationsPassTheirArgumentsOn)
{
    const emuos::EmuModemInfo modem = AddModem();
    int code = kUntouchedCode;
    unsigned char attempts = kUntouchedAttempts;
    // The card asks for its PIN at the start and takes no other operation before it has been
    // verified.
    ASSERT_TRUE(m_mgr->VerifyPin(0, "1234", &attempts, &code));
    EXPECT_TRUE(m_mgr->ChangePin(0, "1234", "2468", &code));
    EXPECT_EQ(emuos::GetPinState(modem.netCfgInstanceId)->pin1, "2468");
    EXPECT_TRUE(m_mgr->DisablePin(0, "2468", &code));
    EXPECT_FALSE(emuos::GetPinState(modem.netCfgInstanceId)->pin1Enabled);
    EXPECT_TRUE(m_mgr->EnablePin(0, "2468", &code));
    EXPECT_TRUE(emuos::GetPinState(modem.netCfgInstanceId)->pin1Enabled);

    emuos::SimPinState blocked; // the PUK is asked
    blocked.pin1Attempts = 0;
    // Puts a card without PIN attempts behind the same interface id, so that an unblock is
    // accepted. The wrong PUK takes its attempts from 10 to 9, and the right one sets the new PIN
    // "1357".
    emuos::AddMbnInterface(modem.netCfgInstanceId, blocked);
    EXPECT_FALSE(m_mgr->UnblockPin(0, "11111111", "1357", &attempts, &code));
    EXPECT_EQ(attempts, 9);
    EXPECT_TRUE(m_mgr->UnblockPin(0, "12345678", "1357", &attempts, &code));
    EXPECT_EQ(emuos::GetPinState(modem.netCfgInstanceId)->pin1, "1357");
    EXPECT_EQ(code, kUntouchedCode);

    emuos::EmuMbnBehaviour refuse;
    // The service now refuses the request itself instead of completing it. Refused access gives
    // 265 for an unblock but 267 for the other operation tried here.
    refuse.requestResult = E_ACCESSDENIED;
    emuos::SetMbnBehaviour(modem.netCfgInstanceId, refuse);
    EXPECT_FALSE(m_mgr->UnblockPin(0, "12345678", "1357", &attempts, &code));
    EXPECT_EQ(code, 265);
    EXPECT_FALSE(m_mgr->EnablePin(0, "1357", &code));
    EXPECT_EQ(code, 267);
    for (const char* name : {"ChangePin", "EnablePin", "DisablePin", "UnblockPin"})
        EXPECT_EQ(m_fake.calls.Count(name), 0) << name;
}

TEST_F(MbnPathTest, OlderWindowsNeverLooksForTheWwanDevice)
{
    AddModem();
    // 5.1 and 6.0 both lie below 6.1. Counters and calls are cleared in each round, so the
    // expected count of one belongs to that version alone.
    for (auto version : {std::pair<uint32_t, uint32_t>{5, 1}, {6, 0}}) {
        SetVersion(version.first, version.second);
        emuos::ResetTotals();
        m_fake.calls.Clear();
        unsigned char attempts = 0;
        int code = 0;
        m_mgr->VerifyPin(0, "1234", &attempts, &code);
        int changeCode = 0;
        m_mgr->ChangePin(0, "1234", "1", &changeCode);
        // No device set and no registry key was opened, so the version is checked before any
        // search for the modem.
        EXPECT_EQ(emuos::GetCounters().deviceSetsOpened, 0);
        EXPECT_EQ(emuos::GetCounters().keysOpened, 0);
        EXPECT_EQ(m_fake.calls.Count("VerifyPin"), 1);
        EXPECT_EQ(m_fake.calls.Count("ChangePin"), 1);
    }
    EXPECT_TRUE(m_host.log.Contains("CDeviceMgrImpl::VerifyPin() unlock with AT."));
    EXPECT_EQ(emuos::GetCounters().managersCreated, 0);
}

TEST_F(MbnPathTest, ModemWithoutWwanAnswerTakesTheAtPath)
{
    AddModem(false);
    unsigned char attempts = 0;
    int code = 0;
    m_mgr->VerifyPin(0, "1234", &attempts, &code);
    EXPECT_EQ(m_fake.calls.Count("VerifyPin"), 1);
    // The modem was asked and gave no WWAN answer, so the AT path here is a result of the search
    // and not of the version.
    EXPECT_GT(emuos::GetCounters().ioctls, 0);
    EXPECT_TRUE(m_host.log.Contains("CDeviceMgrImpl::VerifyPin() unlock with AT."));

    emuos::Clear(); // no modem at all
    // The calls were not cleared, so this second AT call brings the count to 2.
    m_mgr->VerifyPin(0, "1234", &attempts, &code);
    EXPECT_EQ(m_fake.calls.Count("VerifyPin"), 2);
    EXPECT_EQ(emuos::GetCounters().managersCreated, 0);
}

TEST_F(MbnPathTest, SeveralThreadsCreateOnePinObject)
{
    AddModem();
    std::vector<std::thread> threads;
    std::atomic<int> done{0};
    for (int i = 0; i < 8; ++i) {
        // All eight threads make what may be the first use of the PIN object. Their results are
        // ignored; the test looks only at how often the object and its managers were created.
        threads.emplace_back([this, &done] {
            unsigned char attempts = 0;
            int code = 0;
            m_mgr->VerifyPin(0, "1234", &attempts, &code);
            ++done;
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(done.load(), 8);
    EXPECT_EQ(LogCount("CMbnPin::CMbnPin()"), 1);
    EXPECT_EQ(emuos::GetCounters().managersCreated, 2); // one interface and one connection manager
}

TEST_F(MbnPathTest, UnpluggedDuringTheWaitFailsAtOnce)
{
    const emuos::EmuModemInfo modem = AddModem();
    // Runs while the request is out. The empty optional supplies no completion of its own, so the
    // removal is what ends the wait.
    emuos::SetPinRequestHook([&](const emuos::PinRequest&) {
        emuos::RemoveModem(modem.modemId);
        return std::optional<emuos::PinCompletion>();
    });
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    const int64_t start = m_clock.Clock().NowMs();
    EXPECT_FALSE(m_mgr->VerifyPin(0, "1234", &attempts, &code));
    // Below the 30 second limit in virtual time, so the wait was ended by the removal and did not
    // run out.
    EXPECT_LT(m_clock.Clock().NowMs() - start, 30000);
    EXPECT_EQ(attempts, kUntouchedAttempts);
    EXPECT_EQ(code, kUntouchedCode);

    // With the modem gone the next operation takes the AT path.
    m_mgr->VerifyPin(0, "1234", &attempts, &code);
    EXPECT_EQ(m_fake.calls.Count("VerifyPin"), 1);
}

TEST_F(MbnPathTest, NoCompletionGivesFalseAfterThirtySeconds)
{
    const emuos::EmuModemInfo modem = AddModem();
    emuos::EmuMbnBehaviour silent;
    // The request is accepted but never completed. That is no refusal, so the code stays untouched
    // when the wait runs out.
    silent.completes = false;
    emuos::SetMbnBehaviour(modem.netCfgInstanceId, silent);
    int code = kUntouchedCode;
    const int64_t start = m_clock.Clock().NowMs();
    EXPECT_FALSE(m_mgr->EnablePin(0, "1234", &code));
    EXPECT_GE(m_clock.Clock().NowMs() - start, 30000);
    EXPECT_EQ(code, kUntouchedCode);
}

TEST_F(MbnPathTest, TheDeviceManagersDestructionReleasesEverything)
{
    AddModem();
    unsigned char attempts = 0;
    int code = 0;
    EXPECT_TRUE(m_mgr->VerifyPin(0, "1234", &attempts, &code));
    EXPECT_GT(emuos::GetCounters().liveObjects, 0); // the managers are held
    // The same order as in TearDown, which repeats these steps later; a reset of the empty pointer
    // does nothing then.
    m_host.deviceMgr = nullptr;
    m_mgr.reset();
    EXPECT_TRUE(WaitAllReleased()) << DescribeCounters();
}

} // namespace
