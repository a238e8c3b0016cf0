// Brings a port just opened to a known state before it is asked anything: the
// channel in step (a late answer meant for an earlier holder dropped), echo
// off and result codes as words (ATE0V1), whatever another program left set.
// Until ATE0V1 is answered, numeric result codes are understood too. A modem
// that refuses AT+GCAP is brought in step with the fallback marker (AT+CMEE?).
#pragma once

#include "AtChannel.h"

namespace atdev {

struct PortSetup {
    AtReply capabilities; // the marker's answer (+GCAP), when the channel came in step with it
    bool bInStep = false;
    bool bGone = false;
};

PortSetup SetUpPort(CAtChannel& channel, int limitMs);

} // namespace atdev
