// The emulated operating system's Mobile Broadband service (private to
// libdmp_emuos): the service's objects of emulator/mbn, hosted on the
// emulated COM runtime and the service thread. One per process.
#pragma once

#include "MbnService.h"

namespace emuos {

emumbn::CMbnService& MbnService();

} // namespace emuos
