// Threads with a handle: the handle is signalled once the routine returns.
#pragma once

#include "Handle.h"

namespace platform {

using ThreadRoutine = DWORD (*)(void* argument);

// Starts the routine on a new thread; null when the thread cannot be created.
HANDLE CreateThread(ThreadRoutine routine, void* argument);

} // namespace platform
