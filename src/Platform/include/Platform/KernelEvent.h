// Kernel-style events and the waits on them. Time-outs are measured with the
// platform clock, so under a virtual clock a 30 s wait passes in moments.
#pragma once

#include <cstdint>

#include "Handle.h"

namespace platform {

constexpr DWORD kInfinite = 0xFFFFFFFF;   // INFINITE
constexpr DWORD kWaitObject0 = 0;         // WAIT_OBJECT_0
constexpr DWORD kWaitTimeout = 258;       // WAIT_TIMEOUT
constexpr DWORD kWaitFailed = 0xFFFFFFFF; // WAIT_FAILED

// Unnamed event, manual or automatic reset; null on failure.
HANDLE CreateEventW(bool manualReset, bool initialState);
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);

// Waits for one object (an event, or a thread, which is signalled once its
// routine has returned). Returns kWaitObject0, kWaitTimeout or kWaitFailed.
DWORD WaitForSingleObject(HANDLE object, DWORD timeoutMs);
// Waits for any of count (1 or 2) objects; the first signalled in list order
// wins. Returns kWaitObject0 + index, kWaitTimeout or kWaitFailed.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, bool waitAll, DWORD timeoutMs);

} // namespace platform
