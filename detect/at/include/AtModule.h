// The AT detection module as other code builds it: over a source of
// candidate ports (udev, or a directory of links), with its limits. The
// module is DetectDevAt.so's detection object; the AT module over emulated
// modems builds the same object over its own ports.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "DetectDev.h"
#include "PortSource.h"

namespace atdev {

// Limit of each command of the modem in use.
constexpr int kDefaultCommandMs = 5000;

// The port number of a USB path: 1 to 999, the same for the same path.
constexpr int kMaxUsbPathPort = 999;
int UsbPathPort(const std::string& usbPath);

struct AtDetectOptions {
    int nDebounceMs = 300;              // quiet time after a change before the ports are looked at
    int nProbeMs = 1000;                // limit of each probe command
    int nCommandMs = kDefaultCommandMs; // limit of each command of the modem in use
    // The port number of a USB path; null or 0: UsbPathPort (the next free number on a clash).
    std::function<int(const std::string& usbPath)> fnPortNumber;
    // Where the modem in use's commands are traced (their masked text); null: nowhere.
    std::function<void(const std::string& line)> fnTrace;
};

// Destroys a detection object made by CreateAtDetectDev.
struct AtDetectDevDeleter {
    void operator()(IDetectDev* module) const;
};
using AtDetectDevPtr = std::unique_ptr<IDetectDev, AtDetectDevDeleter>;

// The detection object over the ports of source. Its Release() stops it and
// then calls onRelease with it, which may destroy it.
AtDetectDevPtr CreateAtDetectDev(std::unique_ptr<IPortSource> source, const AtDetectOptions& options,
                                 std::function<void(IDetectDev*)> onRelease);

} // namespace atdev
