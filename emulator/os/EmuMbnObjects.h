// The Mobile Broadband service's objects (private to libdmp_emuos).
#pragma once

#include <string>
#include <vector>

#include "MbnApi.h"

namespace emuos {

// New objects with one reference, for the caller.
IUnknown* NewInterfaceManager();
IUnknown* NewConnectionManager();
IMbnInterface* NewInterface(const std::wstring& id);

SAFEARRAY* MakeInterfaceArray(std::vector<IUnknown*> elements); // takes the references
bool ComInitialisedOnThread();

} // namespace emuos
