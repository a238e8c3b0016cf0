// The generic SIM access command (+CSIM) as far as a modem manager reads the
// attempts left with it: VERIFY (INS 20h) and UNBLOCK (INS 2Ch) with no data
// for the PIN (P2 01h) and the PIN2 (P2 81h) answer status 63Cx, x the
// attempts left of the code or of its unblocking key (0 left: 6983h, blocked).
// Nothing else of the card is reachable this way (6D00h, not supported).
#pragma once

#include <string>

#include "SimCard.h"

namespace emuat {

// The lines answering AT+CSIM=<args> (with the final code), from the card.
std::string CsimAnswer(const std::string& args, const emudev::CSimCard& card);

} // namespace emuat
