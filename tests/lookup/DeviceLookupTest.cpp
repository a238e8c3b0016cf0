// The Windows device lookups of the device manager: the modem's command
// port, its network adapter, the WWAN check and the PIN object's selection.
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceLookup.h"
#include "DeviceMgrHost.h"
#include "DeviceMgrImpl.h"
#include "EmuDeviceDbFixture.h"
#include "FakeDetectDev.h"
#include "Platform/TextConv.h"
#include "Settings.h"

using namespace testsupport;

namespace {

const std::wstring kClass = L"SYSTEM\\CurrentControlSet\\Control\\Class\\";

// Gives each test a new device manager, an emulated device database and a command object that
// answers with m_strPort. A test fills the database through AddModem() or AddDevice(), changes
// m_strPort if the answer should differ from the registered port, and then asks m_mgr. The port
// name selects a device of the Ports class, and what that device shares with a network adapter
// leads on to the adapter.
class DeviceLookupTest : public EmuDeviceDbTest {
protected:
    void SetUp() override
    {
        EmuDeviceDbTest::SetUp();
        SetFakeDetectDev(&m_fake);
        m_dir = std::make_unique<FakeInstallDir>();
        // The lambda reads m_strPort when it is called, so a test can change the answer between
        // two lookups. The counter goes up before the kind is checked, so refused kinds are
        // counted too.
        m_fake.command.getPortName = [this](int kind, char* buffer, int* length) {
            ++m_nPortNameCalls;
            if (kind != 3)
                return false;
            // strncpy fills exactly 259 bytes, with zeros after a short name, and writes no
            // terminator if the name has 259 characters or more. The length is not cut with it: a
            // name of 300 characters leaves 259 in the buffer and reports 300.
            std::strncpy(buffer, m_strPort.c_str(), 259);
            *length = static_cast<int>(m_strPort.size());
            return true;
        };
        m_mgr = std::make_unique<CDeviceMgrImpl>();
        m_mgr->SetHost(&m_host);
        // The lookup reaches the command object only through a host that knows its device manager.
        // Without this line, or the module host set below, FindModemDeviceNumber() returns 0.
        m_host.deviceMgr = m_mgr.get();
        SetModuleHost(&m_host);
    }
    void TearDown() override
    {
        // The host holds a plain pointer, so it is cleared before the manager goes. The module
        // host and the fake are members of this fixture and have to be taken back as well, or the
        // globals would point into a destroyed test.
        m_host.deviceMgr = nullptr;
        m_mgr.reset();
        SetModuleHost(nullptr);
        m_dir.reset();
        SetFakeDetectDev(nullptr);
        EmuDeviceDbTest::TearDown();
    }

    // A modem whose command port the command object names.
    emuos::EmuModemInfo AddModem(const std::wstring& port, const std::wstring& adapter, bool wwan = true)
    {
        emuos::EmuModemDesc desc;
        desc.commandPortName = port;
        desc.adapterName = adapter;
        desc.wwan = wwan;
        // Each wide character is cut to one char, which is right for ASCII names only. The call
        // also overwrites m_strPort, so a test that wants another answer has to set it after
        // adding the modem.
        m_strPort = std::string(port.begin(), port.end());
        return emuos::AddModem(desc);
    }

    // A device of a class added by hand; prefix names its physical device.
    static void AddDevice(emuos::DeviceClass cls, const std::wstring& prefix, const std::wstring& function,
                          std::optional<std::wstring> friendly, std::optional<std::wstring> desc,
                          std::vector<std::wstring> hardwareIds)
    {
        emuos::EmuDevice device;
        device.deviceClass = cls;
        device.friendlyName = std::move(friendly);
        device.description = std::move(desc);
        device.hardwareIds = std::move(hardwareIds);
        // Prefix L"8&D1&0" with function L"02" gives USB\VID_5&PID_6&MI_02\8&D1&0&02. A port and
        // an adapter with the same prefix belong to one physical device; the function part tells
        // them apart.
        device.instanceId = L"USB\\VID_5&PID_6&MI_" + function + L"\\" + prefix + L"&" + function;
        emuos::AddDevice(device);
    }

    FakeDetectDev m_fake;
    std::unique_ptr<FakeInstallDir> m_dir;
    DeviceMgrHost m_host;
    std::unique_ptr<CDeviceMgrImpl> m_mgr;
    // What the command object answers as its port name; it need not match a registered port.
    std::string m_strPort;
    int m_nPortNameCalls = 0;
};

TEST_F(DeviceLookupTest, CommandPortGivesThePhysicalDeviceNumber)
{
    const emuos::EmuModemInfo modem = AddModem(L"Modem Port (COM3)", L"Adapter One");
    const int number = FindModemDeviceNumber();
    EXPECT_GT(number, 0);
    EXPECT_EQ(number, GetPhysicalDeviceNumber(modem.adapterInstanceId.c_str()));
    EXPECT_EQ(FindModemDeviceNumber(), number); // the same key, the same number
    EXPECT_EQ(m_nPortNameCalls, 2);
}

TEST_F(DeviceLookupTest, PortNamesAreComparedExactly)
{
    AddModem(L"Modem Port (COM3)", L"Adapter One");
    m_strPort = "modem port (com3)";
    EXPECT_EQ(FindModemDeviceNumber(), 0);
    m_strPort = "Modem Port (COM3) ";
    EXPECT_EQ(FindModemDeviceNumber(), 0);
    m_strPort = "";
    EXPECT_EQ(FindModemDeviceNumber(), 0);
}

TEST_F(DeviceLookupTest, NoCommandObjectMeansNoNumber)
{
    AddModem(L"Modem Port (COM3)", L"Adapter One");
    m_fake.commandAvailable = false;
    EXPECT_EQ(FindModemDeviceNumber(), 0);
    m_fake.commandAvailable = true;
    m_host.deviceMgr = nullptr; // the host does not know the device manager
    EXPECT_EQ(FindModemDeviceNumber(), 0);
    SetModuleHost(nullptr);
    EXPECT_EQ(FindModemDeviceNumber(), 0);
    EXPECT_EQ(m_nPortNameCalls, 0);
}

TEST_F(DeviceLookupTest, PortWithoutPhysicalKeyIsPassedOver)
{
    emuos::EmuDevice odd;
    odd.deviceClass = emuos::DeviceClass::Ports;
    odd.friendlyName = L"Modem Port (COM3)";
    odd.instanceId = L"NOBACKSLASHORAMPERSAND";
    emuos::AddDevice(odd);
    const emuos::EmuModemInfo modem = AddModem(L"Modem Port (COM3)", L"Adapter One");
    EXPECT_EQ(FindModemDeviceNumber(), GetPhysicalDeviceNumber(modem.adapterInstanceId.c_str()));
}

TEST_F(DeviceLookupTest, FriendlyNameOfAPortLongerThanItsReadIsPassedOver)
{
    const std::wstring longName(200, L'P');
    AddDevice(emuos::DeviceClass::Ports, L"8&AA&0", L"00", longName, std::nullopt, {L"USB\\X"});
    m_strPort = std::string(longName.begin(), longName.end());
    EXPECT_EQ(FindModemDeviceNumber(), 0);
    const std::wstring oneTooMany(130, L'R');
    AddDevice(emuos::DeviceClass::Ports, L"8&AC&0", L"00", oneTooMany, std::nullopt, {L"USB\\X"});
    m_strPort = std::string(oneTooMany.begin(), oneTooMany.end());
    EXPECT_EQ(FindModemDeviceNumber(), 0);
    const std::wstring fits(129, L'Q'); // 129 characters and the terminator fill the 260 bytes
    AddDevice(emuos::DeviceClass::Ports, L"8&AB&0", L"00", fits, std::nullopt, {L"USB\\X"});
    m_strPort = std::string(fits.begin(), fits.end());
    EXPECT_GT(FindModemDeviceNumber(), 0);
}

TEST_F(DeviceLookupTest, AdapterNameTable)
{
    struct Case {
        const char* what;
        std::optional<std::wstring> friendly;
        std::optional<std::wstring> desc;
        std::vector<std::wstring> hardwareIds;
        std::wstring expected;
    };
    const Case cases[] = {
        {"friendly name", std::wstring(L"Adapter"), std::wstring(L"Desc"), {L"USB\\X"}, L"Adapter"},
        {"description without friendly name", std::nullopt, std::wstring(L"Desc"), {L"USB\\X"}, L"Desc"},
        {"empty friendly name", std::wstring(L""), std::wstring(L"Desc"), {L"USB\\X"}, L"Desc"},
        {"friendly name of 300 characters", std::wstring(300, L'F'), std::wstring(L"Desc"), {L"USB\\X"}, L"Desc"},
        {"friendly name of 127 characters",
         std::wstring(127, L'F'),
         std::wstring(L"Desc"),
         {L"USB\\X"},
         std::wstring(127, L'F')},
        {"friendly name of 128 characters", std::wstring(128, L'F'), std::wstring(L"Desc"), {L"USB\\X"}, L"Desc"},
        {"friendly name of 255 characters", std::wstring(255, L'F'), std::wstring(L"Desc"), {L"USB\\X"}, L"Desc"},
        {"neither name", std::nullopt, std::nullopt, {L"USB\\X"}, L""},
        {"lower-case usb", std::wstring(L"Adapter"), std::nullopt, {L"usb\\x"}, L"Adapter"},
        {"not USB", std::wstring(L"Adapter"), std::nullopt, {L"PCI\\X", L"USB\\Y"}, L""},
        {"no hardware id", std::wstring(L"Adapter"), std::nullopt, {}, L""},
    };
    int serial = 0;
    for (const Case& c : cases) {
        emuos::Clear();
        const std::wstring prefix = L"8&C" + std::to_wstring(serial++) + L"&0";
        AddDevice(emuos::DeviceClass::Ports, prefix, L"00", std::wstring(L"Port"), std::nullopt, {L"USB\\X"});
        AddDevice(emuos::DeviceClass::Net, prefix, L"01", c.friendly, c.desc, c.hardwareIds);
        m_strPort = "Port";
        EXPECT_EQ(GetModemAdapterName(), c.expected) << c.what;
        EXPECT_EQ(emuos::GetCounters().openDeviceSets, 0) << c.what;
    }
}

TEST_F(DeviceLookupTest, AdapterOfAnotherPhysicalDeviceIsNotTaken)
{
    AddDevice(emuos::DeviceClass::Net, L"8&D0&0", L"01", std::wstring(L"Other"), std::nullopt, {L"USB\\X"});
    AddDevice(emuos::DeviceClass::Ports, L"8&D1&0", L"00", std::wstring(L"Port"), std::nullopt, {L"USB\\X"});
    AddDevice(emuos::DeviceClass::Net, L"8&D1&0", L"02", std::wstring(L"Mine"), std::nullopt, {L"USB\\X"});
    AddDevice(emuos::DeviceClass::Net, L"8&D1&0", L"03", std::wstring(L"Second"), std::nullopt, {L"USB\\X"});
    m_strPort = "Port";
    EXPECT_EQ(GetModemAdapterName(), L"Mine");
}

TEST_F(DeviceLookupTest, HardwareIdListWithoutTerminatorStaysInItsBuffer)
{
    AddDevice(emuos::DeviceClass::Ports, L"8&E0&0", L"00", std::wstring(L"Port"), std::nullopt, {L"USB\\X"});
    emuos::EmuDevice net;
    net.friendlyName = L"Adapter";
    net.instanceId = L"USB\\VID_5&PID_6&MI_01\\8&E0&0&01";
    const std::wstring ids = L"USB\\VID_5&PID_6"; // no terminator at all
    net.rawHardwareId = std::vector<uint8_t>(ids.size() * sizeof(wchar_t));
    std::memcpy(net.rawHardwareId->data(), ids.data(), net.rawHardwareId->size());
    emuos::AddDevice(net);
    m_strPort = "Port";
    EXPECT_EQ(GetModemAdapterName(), L"Adapter");

    // A list that does not fit the 512-byte read is not examined.
    emuos::Clear();
    AddDevice(emuos::DeviceClass::Ports, L"8&E1&0", L"00", std::wstring(L"Port"), std::nullopt, {L"USB\\X"});
    const std::wstring huge = L"USB\\" + std::wstring(600, L'Z');
    net.instanceId = L"USB\\VID_5&PID_6&MI_01\\8&E1&0&01";
    net.rawHardwareId = std::vector<uint8_t>(huge.size() * sizeof(wchar_t));
    std::memcpy(net.rawHardwareId->data(), huge.data(), net.rawHardwareId->size());
    emuos::AddDevice(net);
    EXPECT_EQ(GetModemAdapterName(), L"");
}

TEST_F(DeviceLookupTest, FailedDeviceSetsGiveNothing)
{
    AddModem(L"Modem Port (COM3)", L"Adapter One");
    emuos::EmuFaults faults;
    faults.failDeviceSets = true;
    emuos::SetFaults(faults);
    EXPECT_EQ(FindModemDeviceNumber(), 0);
    EXPECT_EQ(GetModemAdapterName(), L"");
    EXPECT_FALSE(IsWwanDevice());
}

TEST_F(DeviceLookupTest, OnlyTheExactFiveByteWwanAnswerCounts)
{
    struct Case {
        std::vector<uint8_t> answer;
        bool ioctlFails;
        bool expected;
    };
    const Case cases[] = {
        {{'W', 'W', 'A', 'N', 0}, false, true},
        {{'W', 'W', 'A', 'N'}, false, true}, // the zero-filled buffer supplies the terminator
        {{'W', 'W', 'A', 'N', 'X', 0}, false, false},
        {{'w', 'w', 'a', 'n', 0}, false, false},
        {{'W', 'W', 'A', 0}, false, false},
        {{}, false, false},
        {{'W', 'W', 'A', 'N', 0}, true, false},
        {std::vector<uint8_t>(300, 'W'), false, false}, // more than the 255-byte buffer
    };
    int serial = 0;
    for (const Case& c : cases) {
        emuos::Clear();
        ++serial;
        const emuos::EmuModemInfo modem =
            AddModem(L"Port " + std::to_wstring(serial), L"Adapter " + std::to_wstring(serial));
        emuos::EmuControlDevice control;
        control.name = modem.controlFileName;
        control.answer = c.answer;
        control.ioctlFails = c.ioctlFails;
        emuos::AddControlDevice(control);
        EXPECT_EQ(IsWwanDevice(), c.expected) << serial;
        EXPECT_EQ(emuos::GetCounters().openFiles, 0);
    }
}

TEST_F(DeviceLookupTest, MissingControlDeviceOrFileIsNoWwan)
{
    const emuos::EmuModemInfo modem = AddModem(L"Modem Port (COM3)", L"Adapter One");
    EXPECT_TRUE(IsWwanDevice());
    emuos::RemoveControlDevice(modem.controlFileName);
    EXPECT_FALSE(IsWwanDevice());
    emuos::DeleteRegValue(modem.driverKey, L"QCDeviceControlFile");
    EXPECT_FALSE(IsWwanDevice());
    EXPECT_EQ(emuos::GetCounters().filesOpened, 1);
}

TEST_F(DeviceLookupTest, DerivedModemsAreWwanOrNot)
{
    AddModem(L"Port A", L"Adapter A", true);
    EXPECT_TRUE(IsWwanDevice());
    AddModem(L"Port B", L"Adapter B", false);
    EXPECT_FALSE(IsWwanDevice());
}

TEST_F(DeviceLookupTest, SelectionWithoutAdapterCreatesThePinObjectOnly)
{
    m_mgr->MbnPinSelectDevice();
    EXPECT_TRUE(m_host.log.Contains("MbnPinSelectDevice Enter!"));
    EXPECT_TRUE(m_host.log.Contains("MbnPinSelectDevice Leave!"));
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::CMbnPin()"));
    EXPECT_FALSE(m_host.log.Contains("SelectDevice Success!"));
    EXPECT_FALSE(m_host.log.Contains("SelectDevice Fault!"));
    // The whole message is compared because "SelectDevice Enter!" is also the end of
    // "MbnPinSelectDevice Enter!", which is logged here.
    for (const LogRecord& record : m_host.log.Records())
        EXPECT_NE(record.message, "SelectDevice Enter!"); // SelectDevice is not called
}

TEST_F(DeviceLookupTest, SelectionReportsTheOutcomeAndReusesThePinObject)
{
    AddModem(L"Port A", L"Adapter A");
    m_mgr->MbnPinSelectDevice();
    EXPECT_TRUE(m_host.log.Contains("SelectDevice Success!"));
    // An adapter whose driver key has no id: found by name, not selectable.
    emuos::Clear();
    AddDevice(emuos::DeviceClass::Ports, L"8&F0&0", L"00", std::wstring(L"Port"), std::nullopt, {L"USB\\X"});
    AddDevice(emuos::DeviceClass::Net, L"8&F0&0", L"01", std::wstring(L"Adapter"), std::nullopt, {L"USB\\X"});
    m_strPort = "Port";
    m_mgr->MbnPinSelectDevice();
    EXPECT_TRUE(m_host.log.Contains("SelectDevice Fault!"));
    // The log covers both selections, so a second construction would show up as 2.
    int created = 0;
    for (const LogRecord& record : m_host.log.Records())
        created += record.message == "CMbnPin::CMbnPin()";
    EXPECT_EQ(created, 1);
}

} // namespace

namespace {

TEST_F(DeviceLookupTest, PortNameFillingTheWholeBufferStaysInside)
{
    AddModem(L"Modem Port (COM3)", L"Adapter One");
    m_fake.command.getPortName = [](int, char* buffer, int* length) {
        std::memset(buffer, 'A', 260); // no terminator at all
        *length = 260;
        return true;
    };
    EXPECT_EQ(FindModemDeviceNumber(), 0);
    EXPECT_FALSE(IsWwanDevice());
}

TEST_F(DeviceLookupTest, DeviceNamesOfThreeHundredCharacters)
{
    // A port name of 300 characters cannot be the modem's: only 129 are read.
    const std::wstring longPort(300, L'p');
    AddModem(longPort, L"Adapter Long Port");
    EXPECT_EQ(FindModemDeviceNumber(), 0);
    // An adapter named with 300 characters is known by its description only.
    emuos::Clear();
    emuos::EmuModemDesc desc;
    desc.commandPortName = L"Port 300";
    desc.adapterName = std::wstring(300, L'a');
    m_strPort = "Port 300";
    emuos::AddModem(desc);
    EXPECT_EQ(GetModemAdapterName(), L"Sim Mobile Broadband Device");
    EXPECT_FALSE(IsWwanDevice()); // the registry entry carries the long name, not the description
}

} // namespace

namespace {

TEST_F(DeviceLookupTest, NoAdapterNameIsNoWwanEvenWithAnAdapterKnownByItsDescription)
{
    // A WWAN adapter whose USB entry carries only a description: an empty
    // name would be found in it. Its command port is not the one named.
    emuos::EmuModemDesc desc;
    desc.commandPortName = L"Modem Port (COM4)";
    desc.adapterName = L"Adapter By Description";
    desc.adapterNameIsFriendlyName = false;
    emuos::AddModem(desc);
    m_strPort = "Modem Port (COM4)";
    EXPECT_TRUE(IsWwanDevice()); // the modem itself is found by its description
    m_strPort = "Another Port (COM9)";
    EXPECT_EQ(GetModemAdapterName(), L"");
    emuos::ResetTotals();
    EXPECT_FALSE(IsWwanDevice());
    EXPECT_EQ(emuos::GetCounters().filesOpened, 0);
}

TEST_F(DeviceLookupTest, PortNamesBeyondAsciiAreMatchedInTheAnsiCodePage)
{
    const std::wstring port = L"Modem \u00e9t\u00e9 Port (COM3)";
    const emuos::EmuModemInfo modem = AddModem(port, L"Adapter One");
    m_strPort = ToNarrow(port, platform::kCodePageAnsi);
    ASSERT_FALSE(m_strPort.empty());
    EXPECT_EQ(FindModemDeviceNumber(), GetPhysicalDeviceNumber(modem.adapterInstanceId.c_str()));
#ifdef _WIN32
    m_strPort = "Modem \xc3\xa9t\xc3\xa9 Port (COM3)"; // the same text in UTF-8, not the ANSI code page
#else
    m_strPort = "Modem \xe9t\xe9 Port (COM3)"; // the same text in Windows-1252, not the ANSI code page
#endif
    EXPECT_EQ(FindModemDeviceNumber(), 0);
}

} // namespace
