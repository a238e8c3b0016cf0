// The device manager's PIN operations on the real system: the WWAN check
// runs on SetupAPI's Ports and Net devices, the Enum\USB instance and the
// driver key with QCDeviceControlFile, and CreateFileW + DeviceIoControl
// on a control device served by the emulator's kernel driver; then the
// Mobile Broadband path creates the service's classes through the real
// CoCreateInstance (the service double). A check that fails at any step
// sends the operation down the AT path instead.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "DeviceMgrHost.h"
#include "DeviceMgrImpl.h"
#include "EmuControlDevice.h"
#include "FakeDetectDev.h"
#include "HandleCount.h"
#include "MbnDoubleFixture.h"

using namespace wintest;

namespace {

constexpr unsigned char kUntouchedAttempts = 77;
constexpr int kUntouchedCode = -5;

// What a modem of one case looks like; every field at its default is a
// WWAN modem whose check passes.
struct ModemShape {
    bool portNameInOtherCase = false; // the port's friendly name differs from the module's in letter case
    const wchar_t* adapterHardwareId = L"USB\\VID_ACE1&PID_1010&MI_02";
    bool controlFileValue = true;   // the driver key has QCDeviceControlFile
    bool controlDeviceThere = true; // its driver serves the named device
    std::string answer = std::string("WWAN\0", 5);
    bool refuse = false;
};

std::wstring DriverPath()
{
    std::wstring path = L"Z:" + std::wstring(DMP_EMU_WWAN_DRIVER, DMP_EMU_WWAN_DRIVER + strlen(DMP_EMU_WWAN_DRIVER));
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

class WwanPathWinTest : public MbnDoubleTest {
protected:
    void SetUp() override
    {
        MbnDoubleTest::SetUp();
        testsupport::SetFakeDetectDev(&m_fake);
        m_pDir = std::make_unique<testsupport::FakeInstallDir>();
        m_fake.command.getPortName = [this](int kind, char* buffer, int* length) {
            if (kind != 3)
                return false;
            std::strncpy(buffer, m_strPort.c_str(), 259);
            *length = static_cast<int>(m_strPort.size());
            return true;
        };
        m_fake.command.verifyPin = [this](unsigned char, const char*, unsigned char*, int*) {
            ++m_nAtCalls;
            return true;
        };
        m_pMgr = std::make_unique<CDeviceMgrImpl>();
        m_pMgr->SetHost(&m_host);
        m_host.deviceMgr = m_pMgr.get();
        SetModuleHost(&m_host);
    }
    void TearDown() override
    {
        m_host.deviceMgr = nullptr;
        m_pMgr.reset(); // stops the PIN object's worker: every COM object goes back
        SetModuleHost(nullptr);
        m_lstControls.clear();
        m_pDir.reset();
        testsupport::SetFakeDetectDev(nullptr);
        MbnDoubleTest::TearDown();
    }

    // The modem's command port and USB adapter as one composite device, its
    // control device and its interface in the service; the interface's id.
    // The port's and the adapter's names are the modem's own, as its ids
    // are: the check looks devices up by name, and a run that was stopped
    // half-way may have left a modem behind.
    std::wstring AddWwanModem(const ModemShape& shape = ModemShape())
    {
        const std::wstring suffix = UniqueSuffix();
        const std::wstring parent = L"7&" + suffix + L"&0";
        const std::wstring controlName = L"AcmeWwan" + suffix;
        const std::string narrowSuffix(suffix.begin(), suffix.end()); // hex digits
        m_strPort = "Acme W1010 AT Port " + narrowSuffix + " (COM7)";
        std::wstring portName(m_strPort.begin(), m_strPort.end());
        if (shape.portNameInOtherCase)
            portName.replace(portName.find(L"Port"), 4, L"port");

        DeviceDesc port;
        port.classGuid = GUID_DEVCLASS_PORTS;
        port.instanceId = L"USB\\VID_ACE1&PID_1010&MI_00\\" + parent + L"&0000";
        port.friendlyName = portName;
        port.hardwareIds = {L"USB\\VID_ACE1&PID_1010&MI_00"};
        m_lstDevices.push_back(std::make_unique<ScopedDevice>(port));

        DeviceDesc net;
        net.classGuid = GUID_DEVCLASS_NET;
        net.instanceId = L"USB\\VID_ACE1&PID_1010&MI_02\\" + parent + L"&0002";
        net.friendlyName = L"Acme W1010 Mobile Broadband Adapter " + suffix;
        net.description = L"Acme Mobile Broadband Device";
        net.hardwareIds = {shape.adapterHardwareId};
        net.netCfgInstanceId = GuidText(NewGuid());
        if (shape.controlFileValue)
            net.controlFile = L"\\Device\\" + controlName;
        m_lstDevices.push_back(std::make_unique<ScopedDevice>(net));
        EXPECT_TRUE(m_lstDevices.back()->Registered());
        Service().AddInterface(net.netCfgInstanceId);

        if (shape.controlDeviceThere) {
            emuwwan::ControlDeviceSettings settings;
            settings.strService = L"DmpTestWwan_" + suffix;
            settings.strControlName = controlName;
            settings.strAnswer = shape.answer;
            settings.bRefuse = shape.refuse;
            DWORD error = 0;
            m_lstControls.push_back(emuwwan::CEmuControlDevice::Start(DriverPath(), settings, &error));
            EXPECT_NE(m_lstControls.back(), nullptr) << "starting the control device: error " << error;
        }
        return net.netCfgInstanceId;
    }

    bool TookMbnPath() { return m_host.log.Contains("CDeviceMgrImpl::VerifyPin() unlock with wwan."); }

    testsupport::FakeDetectDev m_fake;
    std::unique_ptr<testsupport::FakeInstallDir> m_pDir;
    testsupport::DeviceMgrHost m_host;
    std::unique_ptr<CDeviceMgrImpl> m_pMgr;
    std::vector<std::unique_ptr<emuwwan::CEmuControlDevice>> m_lstControls;
    std::string m_strPort; // the command port's name that the module gives: the last modem's
    int m_nAtCalls = 0;
};

TEST_F(WwanPathWinTest, EveryPinOperationAndItsCodesGoOverMobileBroadband)
{
    const std::wstring id = AddWwanModem();
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    // A wrong PIN costs an attempt, the completion's count comes back.
    EXPECT_FALSE(m_pMgr->VerifyPin(0, "0000", &attempts, &code));
    EXPECT_TRUE(TookMbnPath());
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(code, kUntouchedCode);
    EXPECT_EQ(Service().Counters().managersCreated, 2); // interface and connection manager, once
    EXPECT_TRUE(m_pMgr->VerifyPin(0, "1234", &attempts, &code));
    EXPECT_EQ(Service().LastRequest().operation, MBN_DOUBLE_ENTER);
    EXPECT_EQ(std::wstring(Service().LastRequest().interfaceId), id);

    EXPECT_TRUE(m_pMgr->ChangePin(0, "1234", "4321", &code));
    EXPECT_EQ(std::wstring(Service().PinState(id).pin1), L"4321");
    EXPECT_TRUE(m_pMgr->DisablePin(0, "4321", &code));
    EXPECT_FALSE(Service().PinState(id).pin1Enabled);
    EXPECT_TRUE(m_pMgr->EnablePin(0, "4321", &code));
    EXPECT_TRUE(Service().PinState(id).pin1Enabled);
    EXPECT_EQ(Service().LastRequest().operation, MBN_DOUBLE_ENABLE);

    // Blocked by three wrong codes, then unblocked with the PUK.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(m_pMgr->ChangePin(0, "0000", "9999", &code));
    attempts = kUntouchedAttempts;
    EXPECT_FALSE(m_pMgr->UnblockPin(0, "00000000", "1111", &attempts, &code));
    EXPECT_EQ(attempts, 9);
    EXPECT_TRUE(m_pMgr->UnblockPin(0, "12345678", "1111", &attempts, &code));
    EXPECT_EQ(Service().LastRequest().operation, MBN_DOUBLE_UNBLOCK);
    EXPECT_EQ(Service().PinState(id).pin1Attempts, 3u);

    // Refusals of the service give the path's codes.
    MbnDoubleBehaviour behaviour = DefaultBehaviour();
    behaviour.requestResult = static_cast<HRESULT>(0x80070005); // E_ACCESSDENIED
    Service().SetBehaviour(id, &behaviour);
    code = kUntouchedCode;
    EXPECT_FALSE(m_pMgr->VerifyPin(0, "1111", &attempts, &code));
    EXPECT_EQ(code, 267);
    code = kUntouchedCode;
    EXPECT_FALSE(m_pMgr->UnblockPin(0, "12345678", "1111", &attempts, &code));
    EXPECT_EQ(code, 265);
    code = kUntouchedCode;
    EXPECT_FALSE(m_pMgr->VerifyPin(5, "1111", &attempts, &code)); // no such code kind
    EXPECT_EQ(code, 266);
    EXPECT_EQ(m_nAtCalls, 0);
}

TEST_F(WwanPathWinTest, UnansweredRequestWaitsThirtySecondsOfVirtualTime)
{
    const std::wstring id = AddWwanModem();
    MbnDoubleBehaviour behaviour = DefaultBehaviour();
    behaviour.completes = FALSE;
    Service().SetBehaviour(id, &behaviour);
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    const int64_t start = VirtualNow();
    EXPECT_FALSE(m_pMgr->VerifyPin(0, "1234", &attempts, &code));
    const int64_t waited = VirtualNow() - start;
    EXPECT_GE(waited, 30000);
    EXPECT_LT(waited, 31000);
    EXPECT_EQ(code, kUntouchedCode);
    EXPECT_TRUE(TookMbnPath());
}

TEST_F(WwanPathWinTest, ModemRemovedDuringTheWaitEndsItAtOnce)
{
    const std::wstring id = AddWwanModem();
    MbnDoubleBehaviour behaviour = DefaultBehaviour();
    behaviour.completes = FALSE;
    behaviour.removeOnRequest = id.c_str();
    Service().SetBehaviour(id, &behaviour);
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    const int64_t start = VirtualNow();
    EXPECT_FALSE(m_pMgr->VerifyPin(0, "1234", &attempts, &code));
    EXPECT_LT(VirtualNow() - start, 30000);
    EXPECT_EQ(Service().Counters().removalsSent, 1);
    EXPECT_EQ(attempts, kUntouchedAttempts);
}

// Each row breaks one step of the WWAN check; the operation then goes to
// the command object's AT face and the service sees no request. The first
// row breaks nothing. The lookups give back every handle, device set and
// key they open: the process's handle count stays where the first
// operation (which starts the PIN object's COM worker) left it. Events and
// semaphores are left out of that count: the runtime's mutexes make theirs
// when two threads first meet on one, which the machine's load decides.
TEST_F(WwanPathWinTest, EachBrokenStepOfTheCheckTakesTheAtPath)
{
    struct Row {
        const char* name;
        ModemShape shape;
        bool mbn;
    };
    std::vector<Row> rows;
    rows.push_back({"nothing broken", ModemShape(), true});
    rows.push_back({"port name differs in letter case", ModemShape(), false});
    rows.back().shape.portNameInOtherCase = true;
    rows.push_back({"Net device without a USB hardware id", ModemShape(), false});
    rows.back().shape.adapterHardwareId = L"ACME\\WWAN_1010";
    rows.push_back({"control device answers more bytes", ModemShape(), false});
    rows.back().shape.answer = std::string("WWANX\0", 6);
    rows.push_back({"control device answers in lower case", ModemShape(), false});
    rows.back().shape.answer = std::string("wwan\0", 5);
    rows.push_back({"control device answers nothing", ModemShape(), false});
    rows.back().shape.answer.clear();
    rows.push_back({"control device fails the request", ModemShape(), false});
    rows.back().shape.refuse = true;
    rows.push_back({"no QCDeviceControlFile", ModemShape(), false});
    rows.back().shape.controlFileValue = false;
    rows.push_back({"control file names no device", ModemShape(), false});
    rows.back().shape.controlDeviceThere = false;

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AddWwanModem(row.shape);
        const int atBefore = m_nAtCalls;
        const LONG requestsBefore = Service().Counters().pinRequests;
        unsigned char attempts = kUntouchedAttempts;
        int code = kUntouchedCode;
        m_host.log.Clear();
        EXPECT_TRUE(m_pMgr->VerifyPin(0, "1234", &attempts, &code));
        EXPECT_EQ(TookMbnPath(), row.mbn);
        EXPECT_EQ(m_host.log.Contains("CDeviceMgrImpl::VerifyPin() unlock with AT."), !row.mbn);
        EXPECT_EQ(m_nAtCalls - atBefore, row.mbn ? 0 : 1);
        EXPECT_EQ(Service().Counters().pinRequests - requestsBefore, row.mbn ? 1 : 0);

        const long handlesBefore = ProcessHandleCountWithoutWaitObjects();
        EXPECT_GT(handlesBefore, 0); // the system can count them
        for (int i = 0; i < 3; ++i)
            m_pMgr->VerifyPin(0, "1234", &attempts, &code);
        EXPECT_EQ(ProcessHandleCountWithoutWaitObjects(), handlesBefore);
        m_lstDevices.clear();
        m_lstControls.clear();
    }
}

} // namespace
