// A modem's command port as its USB driver shows it in SetupAPI: a function
// of the Ports class with its PortName (or of the Modem class with the port
// it is attached to), removed again when the object goes.
// Scenario modems get instance ids of one made-up USB device per port.
#pragma once

#include <string>

#include "Win32Api.h"

namespace emuatwine {

// The instance id of a scenario port's command function,
// "USB\VID_1234&PID_5678&MI_00\7&PORT&0&0000", and the USB device the AT
// module reads from it, "USB\VID_1234&PID_5678\7&PORT&0".
std::wstring ScenarioInstanceId(int port);
std::string ScenarioUsbPath(int port);
// The scenario port of such a USB device; 0 for any other.
int ScenarioPortOfUsbPath(const std::string& usbPath);

class CUsbPortDevice {
public:
    enum class Kind { Port, Modem };
    // portName empty: none written. One left behind by a run that was cut off is replaced.
    CUsbPortDevice(const std::wstring& instanceId, const std::wstring& portName, Kind kind = Kind::Port);
    ~CUsbPortDevice();
    CUsbPortDevice(const CUsbPortDevice&) = delete;
    CUsbPortDevice& operator=(const CUsbPortDevice&) = delete;
    bool IsMade() const { return m_bMade; }
    // The step that failed and its error ("" when made).
    const std::string& Why() const { return m_strWhy; }
    void Remove();

private:
    HDEVINFO m_hSet = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA m_device{};
    bool m_bMade = false;
    std::string m_strWhy;
};

} // namespace emuatwine
