/*
 * Parses one line of the base command language into a HostCommand. The line is split into words,
 * the verb is looked up with its number of arguments, and the arguments are checked only once that
 * number is right. The wait command goes its own way because its last argument is optional.
 * Failures return false with a message for the user, and an unknown verb also gets a suggestion
 * from the command table.
 */
#include "HostCommand.h"

#include <sstream>

#include "CommandTable.h"
#include "ParseNumber.h"

namespace emuscenario {
namespace {

// Accepts ASCII digits only, 4 to 16 of them, so leading zeros count and the code stays text.
bool IsCode(const std::string& text)
{
    if (text.size() < 4 || text.size() > 16)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

struct VerbInfo {
    const char* pszName;
    CommandVerb verb;
    size_t nArgs;
};

// Verbs with a fixed number of arguments; wait is missing because it takes one or two. The word
// exit is a second name for quit that the command table does not list, so help and completion do
// not show it.
const VerbInfo kVerbs[] = {
    {"list", CommandVerb::List, 0},
    {"use", CommandVerb::Use, 1},
    {"pin", CommandVerb::Pin, 1},
    {"puk", CommandVerb::Puk, 2},
    {"change-pin", CommandVerb::ChangePin, 2},
    {"enable-pin", CommandVerb::EnablePin, 1},
    {"disable-pin", CommandVerb::DisablePin, 1},
    {"offline", CommandVerb::Offline, 1},
    {"status", CommandVerb::Status, 0},
    {"sleep", CommandVerb::Sleep, 1},
    {"quit", CommandVerb::Quit, 0},
    {"exit", CommandVerb::Quit, 0},
    {"help", CommandVerb::Help, 0},
};

// Read in both directions, by ParseWait from word to target and by WaitTargetName from target to
// word.
const std::pair<const char*, WaitTarget> kWaitTargets[] = {
    {"ready", WaitTarget::Ready},   {"pin", WaitTarget::Pin},     {"puk", WaitTarget::Puk},
    {"choice", WaitTarget::Choice}, {"lock", WaitTarget::Lock},   {"gone", WaitTarget::Gone},
    {"list", WaitTarget::List},     {"quiet", WaitTarget::Quiet},
};

// The words of the line up to a comment: a word starting with '#' in first
// place makes the whole line one.
std::vector<std::string> SplitWords(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        // Only the first word is tested. A later word starting with '#' is kept and counts as an
        // argument.
        if (words.empty() && word[0] == '#')
            break;
        words.push_back(word);
    }
    return words;
}

// wait WHAT [MS]
bool ParseWait(HostCommand& out, std::string& error)
{
    out.verb = CommandVerb::Wait;
    if (out.lstArgs.empty() || out.lstArgs.size() > 2) {
        error = "usage: wait ready|pin|puk|choice|lock|gone|list|quiet [MS]";
        return false;
    }
    bool known = false;
    for (const auto& t : kWaitTargets) {
        if (out.lstArgs[0] == t.first) {
            out.waitTarget = t.second;
            known = true;
        }
    }
    if (!known) {
        error = "unknown wait target \"" + out.lstArgs[0] + "\" (ready, pin, puk, choice, lock, gone, list, quiet)";
        return false;
    }
    // Without a time, nTimeoutMs keeps the default that HostCommand gives it.
    if (out.lstArgs.size() == 2 && !ParseInt(out.lstArgs[1], 1, 600000, out.nTimeoutMs)) {
        error = "wait: \"" + out.lstArgs[1] + "\" is not a time in milliseconds (1..600000)";
        return false;
    }
    return true;
}

const VerbInfo* FindVerb(const std::string& name)
{
    for (const VerbInfo& info : kVerbs) {
        if (name == info.pszName)
            return &info;
    }
    return nullptr;
}

// The arguments of a verb of fixed arity, once their number is right.
bool CheckArguments(const std::string& name, HostCommand& out, std::string& error)
{
    // Reads lstArgs[0] without a test, so the caller must have compared the count with the verb's
    // nArgs first. Port and sleep time share nNumber, and the verb tells which it is.
    switch (out.verb) {
    case CommandVerb::Use:
        if (!ParsePort(out.lstArgs[0], out.nNumber)) {
            error = "use: \"" + out.lstArgs[0] + "\" is not a port number";
            return false;
        }
        return true;
    case CommandVerb::Sleep:
        if (!ParseInt(out.lstArgs[0], 0, 600000, out.nNumber)) {
            error = "sleep: \"" + out.lstArgs[0] + "\" is not a time in milliseconds (0..600000)";
            return false;
        }
        return true;
    case CommandVerb::Offline:
        if (out.lstArgs[0] != "on" && out.lstArgs[0] != "off") {
            error = "offline: expected on or off";
            return false;
        }
        out.bOn = out.lstArgs[0] == "on";
        return true;
    case CommandVerb::Pin:
    case CommandVerb::Puk:
    case CommandVerb::ChangePin:
    case CommandVerb::EnablePin:
    case CommandVerb::DisablePin:
        // Covers one code or two, so both the PUK and the new PIN must pass. The message does not
        // repeat the code typed.
        for (const std::string& code : out.lstArgs) {
            if (!IsCode(code)) {
                error = name + ": a code is 4 to 16 digits";
                return false;
            }
        }
        return true;
    default:
        return true;
    }
}

} // namespace

const char* WaitTargetName(WaitTarget target)
{
    for (const auto& t : kWaitTargets) {
        if (t.second == target)
            return t.first;
    }
    return "?";
}

// Compares verbs exactly, so capitals must be lowered beforehand, as ParseConsoleCommand does. A
// blank line or comment returns true with out as constructed, and a failure may leave out partly
// filled.
bool ParseHostCommand(const std::string& line, HostCommand& out, std::string& error)
{
    out = HostCommand();
    const std::vector<std::string> words = SplitWords(line);
    if (words.empty())
        return true; // blank line or comment
    const std::string& name = words[0];
    out.lstArgs.assign(words.begin() + 1, words.end());
    if (name == "wait")
        return ParseWait(out, error);
    const VerbInfo* info = FindVerb(name);
    if (!info) {
        // The suggestion is empty when no name is within two edits: "pni" yields "did you mean
        // pin?", a word far from all commands "try help".
        const std::string closest = ClosestCommand(name);
        error = "unknown command \"" + name + "\" (" +
                (closest.empty() ? "try help" : "did you mean " + closest + "?") + ")";
        return false;
    }
    out.verb = info->verb;
    // For "puk 12345678" the message reads "puk: expected 2 arguments, got 1". ParseConsoleCommand
    // relies on the verb and colon in front to put the PIN2 name there.
    if (out.lstArgs.size() != info->nArgs) {
        error = name + ": expected " + std::to_string(info->nArgs) + " argument" + (info->nArgs == 1 ? "" : "s") +
                ", got " + std::to_string(out.lstArgs.size());
        return false;
    }
    return CheckArguments(name, out, error);
}

const char* HostCommandHelp()
{
    // Static, so that the pointer returned stays valid after the call.
    static const std::string help = CommandHelpLines(true);
    return help.c_str();
}

} // namespace emuscenario
