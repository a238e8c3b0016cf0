// Forgets the process-wide state of device arrival between tests: the
// first-list and choice flags of the device manager and the physical-device
// keys of the lookups (needs dmp_devmgr_internals).
#pragma once

#include "DeviceArrivalTestHooks.h"
#include "DeviceLookupTestHooks.h"

inline void ResetDeviceArrivalStateForTest()
{
    ResetDeviceArrivalFlagsForTest();
    ResetPhysicalDeviceNumbersForTest();
}
