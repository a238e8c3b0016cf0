// Windows device lookups for the modem in use: the physical device behind a
// device instance, the modem's network adapter and whether its driver is a
// WWAN driver. Failures answer 0, empty text or false and log nothing. They
// may run on several threads at once.
#pragma once

#include <string>

// The number of the physical device an instance id belongs to, counted from
// 1 in the order the devices are first seen in this process; 0 for null or
// an id without the parts that name the device.
int GetPhysicalDeviceNumber(const wchar_t* instanceId);

// The physical device of the modem's command port (the command object is
// asked through the host for its port name); 0 when it cannot be found.
int FindModemDeviceNumber();

// The display name of the modem's USB network adapter, or empty text.
std::wstring GetModemAdapterName();

// Whether the modem's adapter has a driver that answers the WWAN query.
bool IsWwanDevice();
