// Where the AT module finds candidate ports: udev on a real system, or a
// directory of links (the tests' seam, laid out as /dev/serial/by-path is:
// one link per serial interface, named after the USB path and interface).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace atdev {

struct PortCandidate {
    std::string strDevice;  // what to open
    std::string strUsbPath; // the USB device: the same for all its interfaces
    int nInterface = 0;     // the USB interface number
};

class IPortSource {
public:
    virtual ~IPortSource() = default;
    virtual std::vector<PortCandidate> List() = 0;
    // Waits at most timeoutMs for a sign that ports came or went.
    virtual bool WaitChange(int timeoutMs) = 0;
};

// USB serial (tty) devices from udev, with a udev monitor for plug and
// unplug. Null when udev cannot be reached.
std::unique_ptr<IPortSource> CreateUdevPortSource();

#ifdef _WIN32
// The USB functions of the Ports and Modem classes from SetupAPI, each with
// its COM port ("\\.\COM5") and USB device, looked at again for arrival
// and removal.
std::unique_ptr<IPortSource> CreateSetupApiPortSource();
#endif

// The links of a directory: a link named "USBPATH:CONFIG.INTERFACE" (as
// "1-2:1.3") leads to a port. The directory is looked at again after each
// pause of the platform clock.
std::unique_ptr<IPortSource> CreateDirectoryPortSource(const std::string& directory);

// Parses "1-2:1.3" into the USB path "1-2" and interface 3.
bool ParseLinkName(const std::string& name, std::string& usbPath, int& interfaceNumber);

} // namespace atdev
