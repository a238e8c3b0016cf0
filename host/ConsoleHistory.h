// The console's history from one run to the next: a file in the user's
// state directory, without the lines that hold a code.
#pragma once

#include <string>

namespace host {

// The user's state directory for the host, with a trailing separator:
// $XDG_STATE_HOME/devmgr-host/ or ~/.local/state/devmgr-host/ on Linux,
// %LOCALAPPDATA%\devmgr-host\ on Windows; empty when neither is known.
std::string UserStateDirectory();

// The history file in it, the directory made where missing; empty when
// there is none to be had (the history then lasts one run).
std::string ConsoleHistoryFile();

// A line goes into the history file unless it holds a PIN, a PUK or
// another code (the session's own history keeps it).
bool KeptInHistoryFile(const std::string& line);

} // namespace host
