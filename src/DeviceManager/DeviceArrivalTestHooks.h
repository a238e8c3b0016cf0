// Test-only hooks of device arrival, for the tests, benchmarks and tools that
// reach the device manager's own headers (dmp_devmgr_internals).
#pragma once

// Forgets the process-wide state of device arrival (the first-list and
// choice flags and the physical-device keys).
void ResetDeviceArrivalStateForTest();
