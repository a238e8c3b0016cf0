// The device manager's Windows lookups on the real system: the command port
// named by the detection module among SetupAPI's Ports devices, the USB
// network adapter of the same physical device among the Net devices, and
// the Mobile Broadband PIN object selecting the adapter's interface in the
// service double (the WWAN check itself: WwanPathWinTest.cpp).
#include <cstring>
#include <memory>
#include <string>

#include "DeviceLookup.h"
#include "DeviceMgrHost.h"
#include "DeviceMgrImpl.h"
#include "FakeDetectDev.h"
#include "MbnDoubleFixture.h"

using namespace wintest;

namespace {

// The two functions of one composite modem: its command port and its
// network adapter, with the adapter's driver key naming a control device.
struct Modem {
    std::wstring portInstanceId;
    std::wstring adapterInstanceId;
    std::wstring netCfgInstanceId;
    std::wstring controlName;
};

class DeviceLookupWinTest : public MbnDoubleTest {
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
        m_pMgr = std::make_unique<CDeviceMgrImpl>();
        m_pMgr->SetHost(&m_host);
        m_host.deviceMgr = m_pMgr.get();
        SetModuleHost(&m_host);
    }
    void TearDown() override
    {
        m_host.deviceMgr = nullptr;
        m_pMgr.reset(); // stops the PIN object's worker
        SetModuleHost(nullptr);
        m_pDir.reset();
        testsupport::SetFakeDetectDev(nullptr);
        MbnDoubleTest::TearDown();
    }

    Modem AddComposite(const std::wstring& port, const std::wstring& adapter, bool usbAdapter = true,
                       bool adapterFriendlyName = true)
    {
        Modem modem;
        const std::wstring parent = L"7&" + UniqueSuffix() + L"&0";
        modem.portInstanceId = L"USB\\VID_ACE1&PID_1010&MI_00\\" + parent + L"&0000";
        modem.adapterInstanceId = L"USB\\VID_ACE1&PID_1010&MI_02\\" + parent + L"&0002";
        modem.netCfgInstanceId = GuidText(NewGuid());
        modem.controlName = L"AcmeCtl" + UniqueSuffix();

        DeviceDesc portDesc;
        portDesc.classGuid = GUID_DEVCLASS_PORTS;
        portDesc.instanceId = modem.portInstanceId;
        portDesc.friendlyName = port;
        portDesc.hardwareIds = {L"USB\\VID_ACE1&PID_1010&MI_00"};
        m_lstDevices.push_back(std::make_unique<ScopedDevice>(portDesc));

        DeviceDesc netDesc;
        netDesc.classGuid = GUID_DEVCLASS_NET;
        netDesc.instanceId = modem.adapterInstanceId;
        if (adapterFriendlyName)
            netDesc.friendlyName = adapter;
        netDesc.description = adapterFriendlyName ? L"Acme Mobile Broadband Device" : adapter;
        netDesc.hardwareIds = {usbAdapter ? L"USB\\VID_ACE1&PID_1010&MI_02" : L"ACME\\WWAN_1010"};
        netDesc.netCfgInstanceId = modem.netCfgInstanceId;
        netDesc.controlFile = L"\\Device\\" + modem.controlName;
        m_lstDevices.push_back(std::make_unique<ScopedDevice>(netDesc));
        Service().AddInterface(modem.netCfgInstanceId);
        return modem;
    }

    testsupport::FakeDetectDev m_fake;
    std::unique_ptr<testsupport::FakeInstallDir> m_pDir;
    testsupport::DeviceMgrHost m_host;
    std::unique_ptr<CDeviceMgrImpl> m_pMgr;
    std::string m_strPort;
};

TEST_F(DeviceLookupWinTest, CommandPortGivesThePhysicalDeviceNumber)
{
    const Modem modem = AddComposite(L"Acme Modem Port (COM7)", L"Acme A1010 Network Adapter");
    AddComposite(L"Acme Modem Port (COM8)", L"Acme A2020 Network Adapter");
    m_strPort = "Acme Modem Port (COM7)";
    const int number = FindModemDeviceNumber();
    EXPECT_GT(number, 0);
    EXPECT_EQ(number, GetPhysicalDeviceNumber(modem.adapterInstanceId.c_str()));
    EXPECT_EQ(FindModemDeviceNumber(), number);
    m_strPort = "Acme Modem Port (COM8)";
    EXPECT_NE(FindModemDeviceNumber(), number);
}

TEST_F(DeviceLookupWinTest, PortNamesAreComparedExactly)
{
    AddComposite(L"Acme Modem Port (COM7)", L"Acme A1010 Network Adapter");
    for (const char* name : {"acme modem port (com7)", "Acme Modem Port (COM7) ", "Acme Modem Port", ""}) {
        m_strPort = name;
        EXPECT_EQ(FindModemDeviceNumber(), 0) << name;
    }
}

TEST_F(DeviceLookupWinTest, PortNameInTheAnsiCodePage)
{
    AddComposite(L"Acme Modemanschlu\u00DF (COM9)", L"Acme A1010 Network Adapter");
    m_strPort = "Acme Modemanschlu\xDF (COM9)"; // sharp s in code page 1252
    EXPECT_GT(FindModemDeviceNumber(), 0);
}

TEST_F(DeviceLookupWinTest, AdapterOfTheSamePhysicalDevice)
{
    AddComposite(L"Acme Modem Port (COM8)", L"Acme A2020 Network Adapter");
    AddComposite(L"Acme Modem Port (COM7)", L"Acme A1010 Network Adapter");
    AddComposite(L"Acme Modem Port (COM6)", L"Acme Non-USB Adapter", false);
    AddComposite(L"Acme Modem Port (COM5)", L"Acme B3030 By Description", true, false);
    struct Case {
        const char* port;
        const wchar_t* adapter;
    };
    const Case cases[] = {
        {"Acme Modem Port (COM7)", L"Acme A1010 Network Adapter"},
        {"Acme Modem Port (COM8)", L"Acme A2020 Network Adapter"},
        {"Acme Modem Port (COM6)", L""}, // its adapter is not a USB device
        {"Acme Modem Port (COM5)", L"Acme B3030 By Description"},
        {"Acme Modem Port (COM1)", L""},
    };
    for (const Case& c : cases) {
        m_strPort = c.port;
        EXPECT_EQ(GetModemAdapterName(), c.adapter) << c.port;
    }
}

TEST_F(DeviceLookupWinTest, PinObjectSelectsTheAdaptersInterface)
{
    AddComposite(L"Acme Modem Port (COM8)", L"Acme A2020 Network Adapter");
    AddComposite(L"Acme Modem Port (COM7)", L"Acme A1010 Network Adapter");
    m_strPort = "Acme Modem Port (COM7)";
    m_pMgr->MbnPinSelectDevice();
    EXPECT_TRUE(m_host.log.Contains("SelectDevice Success!"));
    EXPECT_EQ(Service().Counters().managersCreated, 2);
    m_pMgr->MbnPinSelectDevice(); // one PIN object, selected again
    EXPECT_EQ(Service().Counters().managersCreated, 2);
    EXPECT_FALSE(m_host.log.Contains("SelectDevice Fault!"));
}

} // namespace
