// Every command of the console and of scripts, in the order help lists
// them: what help, completion, the suggestion for a mistyped command, the
// manual page and the shell completion are made from.
#pragma once

#include <string>
#include <vector>

namespace emuscenario {

// What a command's arguments are, for completion.
enum class ArgumentKind {
    None,       // no arguments
    Port,       // one port of the device list
    Ports,      // one or more ports
    WaitTarget, // ready, pin, ... (then milliseconds)
    OnOff,      // on or off
    Codes,      // PINs, PUKs: nothing to complete, and kept out of files
    Other,      // times, event codes: nothing to complete
};

struct CommandInfo {
    const char* pszName;
    const char* pszUsage; // the name with its arguments, as help shows it
    const char* pszSummary;
    ArgumentKind arguments;
    bool bBase; // the base language (also in a scenario's script); else the host's own
};

// The commands, aliases (exit) left out.
const std::vector<CommandInfo>& CommandTable();

// The command of that name in any letter case, or null.
const CommandInfo* FindCommand(const std::string& name);

// The targets of "wait", in the order its usage lists them.
const std::vector<std::string>& WaitTargetNames();

// Help lines ("  USAGE  SUMMARY") for the commands of the base language
// (base) or the host's own.
std::string CommandHelpLines(bool base);

// The command name closest to a mistyped one (at most two edits away), or
// empty.
std::string ClosestCommand(const std::string& typed);

// The number of single-character edits that turn a into b.
size_t EditDistance(const std::string& a, const std::string& b);

// Completion of the word being typed at the end of before (the line up to
// the cursor): the words that can stand there, beginning with what is
// typed of it. ports: the ports of the device list.
std::vector<std::string> CompleteCommandLine(const std::string& before, const std::vector<int>& ports);

} // namespace emuscenario
