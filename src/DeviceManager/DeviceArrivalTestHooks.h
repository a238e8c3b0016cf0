// Test-only hooks of device arrival, for the tests, benchmarks and tools that
// reach the device manager's own headers (dmp_devmgr_internals).
#pragma once

// Forgets the first-list and choice flags of device arrival.
void ResetDeviceArrivalFlagsForTest();
