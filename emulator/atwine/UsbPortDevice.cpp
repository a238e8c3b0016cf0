/*
 * Builds and parses the made-up ids that carry a scenario port, and registers a device under such
 * an id for the lifetime of an object. The constructor does all the SetupAPI work and reports
 * through m_bMade and m_strWhy instead of throwing, so callers check IsMade. The port number
 * stands between "7&" and the next "&" in both forms of the id.
 */
#include "UsbPortDevice.h"

namespace emuatwine {

std::wstring ScenarioInstanceId(int port)
{
    return L"USB\\VID_1234&PID_5678&MI_00\\7&" + std::to_wstring(port) + L"&0&0000";
}

std::string ScenarioUsbPath(int port)
{
    return "USB\\VID_1234&PID_5678\\7&" + std::to_string(port) + "&0";
}

int ScenarioPortOfUsbPath(const std::string& usbPath)
{
    const std::string prefix = "USB\\VID_1234&PID_5678\\7&";
    // Beyond the prefix there must be at least three characters: one digit and the closing "&0".
    if (usbPath.compare(0, prefix.size(), prefix) != 0 || usbPath.size() < prefix.size() + 3 ||
        usbPath.compare(usbPath.size() - 2, 2, "&0") != 0)
        return 0;
    int port = 0;
    for (size_t i = prefix.size(); i + 2 < usbPath.size(); ++i) {
        const char c = usbPath[i];
        // The limit is tested before the multiplication, so port never exceeds 99999 * 10 + 9 =
        // 999999 and cannot overflow; a seventh digit gives 0.
        if (c < '0' || c > '9' || port > 99999)
            return 0;
        port = port * 10 + (c - '0');
    }
    // Building the path again admits only the exact spelling: "7&12&0" gives 12, but "7&012&0"
    // also parses to 12, does not match and gives 0.
    return ScenarioUsbPath(port) == usbPath ? port : 0;
}

CUsbPortDevice::CUsbPortDevice(const std::wstring& instanceId, const std::wstring& portName, Kind kind)
{
    const GUID& classGuid = kind == Kind::Port ? GUID_DEVCLASS_PORTS : GUID_DEVCLASS_MODEM;
    m_hSet = ::SetupDiCreateDeviceInfoList(&classGuid, nullptr);
    if (m_hSet == INVALID_HANDLE_VALUE)
        return;
    m_device.cbSize = sizeof(m_device);
    // One left behind by a run that was cut off goes first.
    if (::SetupDiOpenDeviceInfoW(m_hSet, instanceId.c_str(), nullptr, 0, &m_device))
        ::SetupDiRemoveDevice(m_hSet, &m_device);
    if (!::SetupDiCreateDeviceInfoW(m_hSet, instanceId.c_str(), &classGuid, L"ACME K300 modem", nullptr, 0,
                                    &m_device)) {
        m_strWhy = "SetupDiCreateDeviceInfoW: error " + std::to_string(::GetLastError());
        return;
    }
    // Creating the device only added it to the set in memory; registering is what makes it known
    // to the system.
    if (!::SetupDiRegisterDeviceInfo(m_hSet, &m_device, 0, nullptr, nullptr, nullptr)) {
        m_strWhy = "SetupDiRegisterDeviceInfo: error " + std::to_string(::GetLastError());
        return;
    }
    m_bMade = true;
    if (portName.empty())
        return;
    // A port names itself in its device key; a modem names the port it is
    // attached to in its driver key.
    HKEY key = ::SetupDiCreateDevRegKeyW(m_hSet, &m_device, DICS_FLAG_GLOBAL, 0,
                                         kind == Kind::Port ? DIREG_DEV : DIREG_DRV, nullptr, nullptr);
    if (key == INVALID_HANDLE_VALUE) {
        m_strWhy = "SetupDiCreateDevRegKeyW: error " + std::to_string(::GetLastError());
        m_bMade = false;
        return;
    }
    ::RegSetValueExW(key, kind == Kind::Port ? L"PortName" : L"AttachedTo", 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(portName.c_str()),
                     static_cast<DWORD>((portName.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

CUsbPortDevice::~CUsbPortDevice()
{
    // Has to precede the destruction of the set, which the removal works through.
    Remove();
    if (m_hSet != INVALID_HANDLE_VALUE)
        ::SetupDiDestroyDeviceInfoList(m_hSet);
}

void CUsbPortDevice::Remove()
{
    if (m_bMade)
        ::SetupDiRemoveDevice(m_hSet, &m_device);
    m_bMade = false;
}

} // namespace emuatwine
