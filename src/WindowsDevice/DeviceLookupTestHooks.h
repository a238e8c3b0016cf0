// Test-only hooks of the device lookups, for the tests, benchmarks and tools
// that reach this library's own headers (dmp_windevice_internals).
#pragma once

// Forgets the physical-device keys seen so far: the next key gets number 1.
void ResetPhysicalDeviceNumbersForTest();
