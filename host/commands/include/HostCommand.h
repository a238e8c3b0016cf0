// The host's command language, shared by the interactive prompt, script
// files and the "script" of a scenario. One command per line.
#pragma once

#include <string>
#include <vector>

namespace emuscenario {

enum class CommandVerb {
    List,       // list
    Use,        // use PORT
    Pin,        // pin CODE
    Puk,        // puk PUK NEWPIN
    ChangePin,  // change-pin OLD NEW
    EnablePin,  // enable-pin CODE
    DisablePin, // disable-pin CODE
    Offline,    // offline on|off
    Status,     // status
    Wait,       // wait ready|pin|puk|choice|lock|gone|list|quiet [MS]
    Sleep,      // sleep MS
    Quit,       // quit
    Help,       // help
    Empty,      // blank line or comment
};

enum class WaitTarget { Ready, Pin, Puk, Choice, Lock, Gone, List, Quiet };

struct HostCommand {
    CommandVerb verb = CommandVerb::Empty;
    std::vector<std::string> lstArgs;
    int nNumber = 0; // port, milliseconds
    WaitTarget waitTarget = WaitTarget::Ready;
    int nTimeoutMs = 0; // wait: 0 means the default
    bool bOn = false;   // offline
};

// Parses one line; on failure returns false with a message in error.
bool ParseHostCommand(const std::string& line, HostCommand& out, std::string& error);

const char* WaitTargetName(WaitTarget target);

// One-line help for every command.
const char* HostCommandHelp();

} // namespace emuscenario
