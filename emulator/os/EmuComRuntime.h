// The emulated COM runtime's pieces that the Mobile Broadband service's host
// uses (private to libdmp_emuos).
#pragma once

#include <vector>

#include "Win32Api.h"

namespace emuos {

// A safe array of the elements; takes their references. Without memory the
// elements are released and std::bad_alloc is thrown.
SAFEARRAY* MakeInterfaceArray(std::vector<IUnknown*> elements);
bool ComInitialisedOnThread();

} // namespace emuos
