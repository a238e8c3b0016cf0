// The AT command texts of the SIM operations (3GPP TS 27.007). Codes come in
// only as checked CSimCode values, and each command's trace text masks them.
#pragma once

#include <string>

#include "AtChannel.h"
#include "SimCode.h"

namespace atdev {

// The SIM's facility names of +CLCK and +CPWD.
enum class Facility { Sim, Pin2, Network, SimPersonal };

namespace at {

AtCommand Plain(const std::string& text, const std::string& prefix = std::string());
AtCommand CpinQuery();
AtCommand CpinEnter(const CSimCode& pin);
AtCommand CpinUnblock(const CSimCode& puk, const CSimCode& newPin);
// name: "SIM PIN", "SIM PUK", "SIM PIN2", "SIM PUK2"; null: every code at once.
AtCommand CpinrQuery(const char* name);
AtCommand ClckQuery(Facility facility);
AtCommand ClckSet(bool enable, const CSimCode& pin);
AtCommand Cpwd(Facility facility, const CSimCode& oldCode, const CSimCode& newCode);

} // namespace at
} // namespace atdev
