// What the Windows port source reads from a device's names: the USB device
// and interface of a serial function's instance id, and a COM port's name.
// Plain text work, the same on every system (unit-tested on Linux too).
#pragma once

#include <string>

namespace atdev {

// A serial function's instance id -> the USB device it belongs to and its
// interface number. A function of a composite device,
// "USB\VID_12D1&PID_1506&MI_02\6&2C5C8A2B&0&0002", belongs to
// "USB\VID_12D1&PID_1506\6&2C5C8A2B&0" (its instance id without the
// interface part: the same for all functions of one device) with interface 2;
// a device of one function, "USB\VID_1234&PID_0001\5&1F&0&3", is its own USB
// device with interface 0. Upper case throughout (instance ids ignore case).
// False for anything that is not a USB instance id.
bool ParseUsbInstanceId(const std::string& instanceId, std::string& usbPath, int& interfaceNumber);

// Whether id names a whole USB device (a composite device's parent), not one
// of its functions.
bool IsUsbDeviceId(const std::string& id);

// "COM5", "com5" -> "COM5"; empty for anything else (no number, a number
// outside 1 to 256, other characters).
std::string ComPortName(const std::string& text);

} // namespace atdev
