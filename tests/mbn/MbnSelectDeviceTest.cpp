/*
 * Builds emulated network adapters and checks which of them SelectDevice picks by name, and which
 * id it then reports. Each adapter is a device entry plus a driver registry key holding
 * NetCfgInstanceId; the name and hardware id decide the match, and the key supplies the value
 * GetInterfaceId returns. A pin has to be made and its worker started through Pin() before a
 * selection. Further tests drive the two event sinks directly, without a pin, and follow a
 * selected modem on to its interface and connection objects. Outcomes are read from return values,
 * the stored id and the texts in the host and debug logs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MbnTestSupport.h"
#include "Platform/KernelEvent.h"

using mbntest::MbnTest;

namespace {

// Ends in a backslash so that an adapter number can be appended directly: "0001" gives the subkey
// ...\0001.
const std::wstring kNetKeyRoot = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";

// A network adapter built by hand, with its driver key holding the id.
void AddAdapter(const std::wstring& number, std::optional<std::wstring> friendly, std::optional<std::wstring> desc,
                std::vector<std::wstring> hardwareIds, const std::string& netCfgId)
{
    // A nullopt name leaves that property unset on the device, which is a different case from an
    // empty string.
    emuos::EmuDevice device;
    device.deviceClass = emuos::DeviceClass::Net;
    device.friendlyName = std::move(friendly);
    device.description = std::move(desc);
    device.hardwareIds = std::move(hardwareIds);
    // The number keeps instance ids distinct: "0001" gives USB\VID_1&PID_2&MI_00\9&0001&0&0000.
    device.instanceId = L"USB\\VID_1&PID_2&MI_00\\9&" + number + L"&0&0000";
    device.driverKey = kNetKeyRoot + number;
    emuos::AddDevice(device);
    // With an empty id the key is still created but holds no value, so a test can tell a missing
    // id from a missing key. The id is widened character by character, which is right for ASCII
    // text only.
    if (!netCfgId.empty())
        emuos::SetRegString(device.driverKey, L"NetCfgInstanceId", std::wstring(netCfgId.begin(), netCfgId.end()));
    else
        emuos::CreateRegKey(device.driverKey);
}

class SelectDeviceTest : public MbnTest {
protected:
    // Replaces the fixture's pin, so a reference from an earlier call dangles after the next one.
    // The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    CMbnPin& Pin()
    {
        m_pin.reset(new CMbnPin());
        EXPECT_EQ(m_pin->StartWorker(), S_OK);
        return *m_pin;
    }
};

TEST_F(SelectDeviceTest, ExactFriendlyNameGivesTheDriversId)
{
    AddAdapter(L"0001", std::wstring(L"Adapter"), std::nullopt, {L"USB\\VID_1&PID_2"}, "{A}");
    CMbnPin& pin = Pin();
    EXPECT_TRUE(pin.SelectDevice(L"Adapter"));
    EXPECT_EQ(pin.GetInterfaceId(), "{A}");
    EXPECT_TRUE(m_host.log.Contains("SelectDevice Enter!"));
    // "Leave 3!" marks the successful exit; exits 1 and 2 are provoked in
    // FailuresKeepThePreviousId.
    EXPECT_TRUE(m_host.log.Contains("SelectDevice Leave 3!"));
}

TEST_F(SelectDeviceTest, MatchingTable)
{
    struct Case {
        const char* what;
        std::optional<std::wstring> friendly;
        std::optional<std::wstring> desc;
        std::vector<std::wstring> hardwareIds;
        std::wstring name;
        bool expected;
    };
    // The rows fix three rules. Names are compared whole and with case, the USB prefix is compared
    // without case, and only the first hardware id counts. The description stands in when the
    // friendly name is absent or too long to be read; the length rows put the limit between 127
    // and 128 characters.
    const Case cases[] = {
        {"case differs", std::wstring(L"Adapter"), std::nullopt, {L"USB\\X"}, L"adapter", false},
        {"description without friendly name", std::nullopt, std::wstring(L"Adapter"), {L"USB\\X"}, L"Adapter", true},
        {"description is compared whole", std::nullopt, std::wstring(L"Adapter 2"), {L"USB\\X"}, L"Adapter", false},
        {"lower-case usb", std::wstring(L"Adapter"), std::nullopt, {L"usb\\x"}, L"Adapter", true},
        {"not a USB adapter", std::wstring(L"Adapter"), std::nullopt, {L"PCI\\VEN_1"}, L"Adapter", false},
        {"USB only in the second id",
         std::wstring(L"Adapter"),
         std::nullopt,
         {L"PCI\\VEN_1", L"USB\\X"},
         L"Adapter",
         false},
        {"no hardware id", std::wstring(L"Adapter"), std::nullopt, {}, L"Adapter", false},
        {"friendly name of 300 characters: the description names it",
         std::wstring(300, L'F'),
         std::wstring(L"Adapter"),
         {L"USB\\X"},
         L"Adapter",
         true},
        {"friendly name of 300 characters is never read",
         std::wstring(300, L'F'),
         std::nullopt,
         {L"USB\\X"},
         std::wstring(300, L'F'),
         false},
        // The friendly name is read with half the buffer: 128 to 255
        // characters would fit the buffer but are never read.
        {"friendly name of 128 characters is never read",
         std::wstring(128, L'F'),
         std::nullopt,
         {L"USB\\X"},
         std::wstring(128, L'F'),
         false},
        {"friendly name of 255 characters is never read",
         std::wstring(255, L'F'),
         std::nullopt,
         {L"USB\\X"},
         std::wstring(255, L'F'),
         false},
        {"friendly name of 200 characters: the description names it",
         std::wstring(200, L'F'),
         std::wstring(L"Adapter"),
         {L"USB\\X"},
         L"Adapter",
         true},
        {"friendly name of 127 characters",
         std::wstring(127, L'G'),
         std::nullopt,
         {L"USB\\X"},
         std::wstring(127, L'G'),
         true},
    };
    for (const Case& c : cases) {
        // Empties the emulated system, or an adapter from an earlier row could satisfy this one's
        // name.
        emuos::Clear();
        AddAdapter(L"0001", c.friendly, c.desc, c.hardwareIds, "{ID}");
        CMbnPin& pin = Pin();
        EXPECT_EQ(pin.SelectDevice(c.name.c_str()), c.expected) << c.what;
        // The pin has to go before the wait, since whatever it still holds would count as
        // unreleased. Checking inside the loop ties a leak to its row.
        m_pin.reset();
        EXPECT_TRUE(testsupport::WaitAllReleased()) << c.what << ": " << testsupport::DescribeCounters();
    }
}

TEST_F(SelectDeviceTest, FirstOfTwoAdaptersWithTheSameNameWins)
{
    // Both adapters match equally well, so the id is the only thing that shows which one was
    // taken.
    AddAdapter(L"0001", std::wstring(L"Adapter"), std::nullopt, {L"USB\\X"}, "{FIRST}");
    AddAdapter(L"0002", std::wstring(L"Adapter"), std::nullopt, {L"USB\\X"}, "{SECOND}");
    CMbnPin& pin = Pin();
    EXPECT_TRUE(pin.SelectDevice(L"Adapter"));
    EXPECT_EQ(pin.GetInterfaceId(), "{FIRST}");
}

TEST_F(SelectDeviceTest, AdapterWithoutIdIsPassedOver)
{
    // This adapter passes the name and USB checks and fails only at its id. The search has to go
    // on to the next device instead of ending there.
    AddAdapter(L"0001", std::wstring(L"Adapter"), std::nullopt, {L"USB\\X"}, "");
    AddAdapter(L"0002", std::wstring(L"Adapter"), std::nullopt, {L"USB\\X"}, "{SECOND}");
    CMbnPin& pin = Pin();
    EXPECT_TRUE(pin.SelectDevice(L"Adapter"));
    EXPECT_EQ(pin.GetInterfaceId(), "{SECOND}");
}

TEST_F(SelectDeviceTest, FailuresKeepThePreviousId)
{
    AddAdapter(L"0001", std::wstring(L"Adapter"), std::nullopt, {L"USB\\X"}, "{A}");
    CMbnPin& pin = Pin();
    ASSERT_TRUE(pin.SelectDevice(L"Adapter"));
    // Here the search runs through the devices without a match, while the null name below is
    // turned away at exit 1.
    EXPECT_FALSE(pin.SelectDevice(L"Missing"));
    EXPECT_FALSE(pin.SelectDevice(nullptr));
    EXPECT_TRUE(m_host.log.Contains("SelectDevice Leave 1!"));
    emuos::EmuFaults faults;
    // Makes the device list itself unavailable, so even the name that matched before now fails,
    // through exit 2.
    faults.failDeviceSets = true;
    emuos::SetFaults(faults);
    EXPECT_FALSE(pin.SelectDevice(L"Adapter"));
    EXPECT_TRUE(m_host.log.Contains("SelectDevice Leave 2!"));
    EXPECT_EQ(pin.GetInterfaceId(), "{A}");
}

TEST_F(SelectDeviceTest, OverlongValuesStayInsideTheirBuffers)
{
    // A hardware id list without terminators, longer than the 512-byte read.
    emuos::EmuDevice device;
    device.friendlyName = L"Adapter";
    // 4 + 400 characters make 808 bytes with a two-byte wchar_t, well past the read size. This
    // device has the right name and a valid id, so it would win if its list were accepted.
    const std::wstring ids = L"USB\\" + std::wstring(400, L'Z');
    device.rawHardwareId = std::vector<uint8_t>(ids.size() * sizeof(wchar_t));
    std::memcpy(device.rawHardwareId->data(), ids.data(), device.rawHardwareId->size());
    device.driverKey = kNetKeyRoot + L"0009";
    emuos::AddDevice(device);
    emuos::SetRegString(device.driverKey, L"NetCfgInstanceId", L"{LONG}");
    // A list without terminator that fits: its text ends at the data.
    emuos::EmuDevice shortRaw = device;
    // Seven characters, copied without a terminating zero. The copied device keeps the friendly
    // name "Adapter", so it is a candidate too and drops out only because of its id.
    const std::wstring shortIds = L"USB\\VID";
    shortRaw.rawHardwareId = std::vector<uint8_t>(shortIds.size() * sizeof(wchar_t));
    std::memcpy(shortRaw.rawHardwareId->data(), shortIds.data(), shortRaw.rawHardwareId->size());
    shortRaw.driverKey = kNetKeyRoot + L"0010";
    emuos::AddDevice(shortRaw);
    // An id longer than 127 bytes does not fit its read.
    emuos::SetRegString(shortRaw.driverKey, L"NetCfgInstanceId", std::wstring(200, L'x'));
    // Takes over the short unterminated list, so getting {THIRD} proves two things: such a list is
    // accepted as USB, and both earlier devices were passed over.
    emuos::EmuDevice third = shortRaw;
    third.driverKey = kNetKeyRoot + L"0011";
    emuos::AddDevice(third);
    emuos::SetRegString(third.driverKey, L"NetCfgInstanceId", L"{THIRD}");
    CMbnPin& pin = Pin();
    EXPECT_TRUE(pin.SelectDevice(L"Adapter"));
    EXPECT_EQ(pin.GetInterfaceId(), "{THIRD}");
}

TEST_F(SelectDeviceTest, SinksAnswerTheirInterfacesOnly)
{
    // A new sink starts with a count of zero. The two successful queries below raise it to 2,
    // which is why two Release calls give 1 and then 0.
    auto* pinSink = new CMbnPinEvents();
    void* object = nullptr;
    ASSERT_EQ(pinSink->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, static_cast<IMbnPinEvents*>(pinSink));
    EXPECT_EQ(pinSink->QueryInterface(IID_IMbnPinEvents, &object), S_OK);
    // A refused query must clear the out pointer; object still holds the address from the query
    // before it.
    EXPECT_EQ(pinSink->QueryInterface(IID_IMbnInterfaceManagerEvents, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(pinSink->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // S_FALSE stands for "no answer yet", both before the first callback and after
    // ResetOperationStatus.
    EXPECT_EQ(pinSink->GetOperationStatus(), S_FALSE);
    // The attempts value 0x102 is 258, yet 2 is expected back: only its low byte is reported.
    MBN_PIN_INFO info{MBN_PIN_STATE_ENTER, MBN_PIN_TYPE_PIN1, 0x102};
    pinSink->OnEnterComplete(nullptr, &info, 1, E_FAIL);
    EXPECT_EQ(pinSink->GetOperationStatus(), E_FAIL);
    EXPECT_EQ(pinSink->GetAttemptsRemaining(), 2);
    info.attemptsRemaining = 9;
    pinSink->OnChangeComplete(nullptr, &info, 2, S_OK);
    EXPECT_EQ(pinSink->GetAttemptsRemaining(), 2); // only enter and unblock carry attempts
    // Two callbacks have completed by now, but an auto-reset event does not count signals: the
    // first wait consumes it and the second times out.
    EXPECT_EQ(platform::WaitForSingleObject(pinSink->GetEvent(), 0), platform::kWaitObject0);
    EXPECT_EQ(platform::WaitForSingleObject(pinSink->GetEvent(), 0), platform::kWaitTimeout); // auto reset
    pinSink->ResetOperationStatus();
    EXPECT_EQ(pinSink->GetOperationStatus(), S_FALSE);
    EXPECT_EQ(pinSink->Release(), 1u);
    EXPECT_EQ(pinSink->Release(), 0u); // destroyed

    // One successful query gives this sink its single reference, so one Release ends it.
    auto* removal = new CMbnInterfaceManagerEvents(nullptr);
    ASSERT_EQ(removal->QueryInterface(IID_IMbnInterfaceManagerEvents, &object), S_OK);
    EXPECT_EQ(removal->QueryInterface(IID_IMbnPinEvents, &object), E_NOINTERFACE);
    EXPECT_EQ(removal->OnInterfaceArrival(nullptr), S_OK);
    EXPECT_EQ(platform::WaitForSingleObject(removal->GetEvent(), 0), platform::kWaitTimeout);
    EXPECT_EQ(removal->OnInterfaceRemoval(nullptr), S_OK); // no owner: always its own
    EXPECT_EQ(platform::WaitForSingleObject(removal->GetEvent(), 0), platform::kWaitObject0);
    EXPECT_EQ(removal->Release(), 0u);
}

TEST_F(SelectDeviceTest, ModemDescriptionIsSelectable)
{
    const emuos::EmuModemInfo modem = AddModem(L"Described");
    CMbnPin& pin = Pin();
    EXPECT_TRUE(pin.SelectDevice(L"Described"));
    EXPECT_EQ(pin.GetInterfaceId(), std::string(modem.netCfgInstanceId.begin(), modem.netCfgInstanceId.end()));
    platform::ComPtr<IMbnInterface> mbnInterface;
    EXPECT_EQ(pin.GetMbnInterface(mbnInterface.Receive()), S_OK);
    platform::ComPtr<IMbnConnection> connection;
    EXPECT_EQ(pin.GetMbnConnection(connection.Receive()), S_OK);
    EXPECT_TRUE(m_host.log.Contains("Get IMbnInterface Success!"));

    // The lists fail only after both getters have succeeded, so the errors come from the list
    // calls and not from a bad selection.
    emuos::EmuFaults faults;
    faults.failGetInterfaces = true;
    faults.failGetConnections = true;
    emuos::SetFaults(faults);
    EXPECT_TRUE(FAILED(pin.GetMbnInterface(mbnInterface.Receive())));
    EXPECT_TRUE(FAILED(pin.GetMbnConnection(connection.Receive())));
    EXPECT_TRUE(m_debug.Contains(L"GetInterfaces failed\n"));
    EXPECT_TRUE(m_debug.Contains(L" GetConnections failed.\n"));
    EXPECT_TRUE(m_host.log.Contains("GetInterfaces Failed!"));
}

} // namespace
