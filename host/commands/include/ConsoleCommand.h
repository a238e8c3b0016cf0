// The commands a person, a --script file or a scenario's script gives the
// host: the base command language in any letter case, plus the PIN2
// operations and live control of the simulated modems.
#pragma once

#include <string>
#include <vector>

#include "HostCommand.h"

namespace emuscenario {

enum class ControlAction { None, Plug, Unplug, RemoveSim, InsertSim, Event };

struct ConsoleCommand {
    HostCommand base; // list, use, pin, ...; Empty for a control command
    int nKind = 0;    // code operations: 0 the PIN, 1 the PIN2
    ControlAction control = ControlAction::None;
    std::vector<int> lstPorts; // plug, unplug (several), remove-sim, insert-sim (one)
    int nCode = 0;             // event
};

// Parses one line; on failure false with a message in which control
// characters of the line are shown escaped.
bool ParseConsoleCommand(const std::string& line, ConsoleCommand& out, std::string& error);

// Help for the host's own commands (beside HostCommandHelp).
const char* ConsoleCommandHelp();

// The text with control characters and other bytes below 0x20 (and 0x7F)
// shown as \n, \t, \e, \xNN.
std::string EscapeControl(const std::string& text);

} // namespace emuscenario
