/*
 * Parses one line of the console's language, which is the host's commands plus those for simulated
 * modems and for PIN2. The verbs for simulated modems are handled here in full. A PIN2 verb is
 * rewritten to its PIN1 twin and marked by nKind, and then goes to ParseHostCommand like the
 * remaining lines, so the rules for codes exist once.
 */
#include "ConsoleCommand.h"

#include <cstdio>
#include <sstream>

#include "CommandTable.h"
#include "ParseNumber.h"

namespace emuscenario {
namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 sequences stay as they
// are.
std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

struct ControlVerb {
    const char* pszName;
    ControlAction action;
};

const ControlVerb kControlVerbs[] = {
    {"plug", ControlAction::Plug},
    {"unplug", ControlAction::Unplug},
    {"remove-sim", ControlAction::RemoveSim},
    {"insert-sim", ControlAction::InsertSim},
    {"event", ControlAction::Event},
};

// The PIN2 forms of the code operations and the PIN1 verb they mirror.
const std::pair<const char*, const char*> kPin2Verbs[] = {
    {"pin2", "pin"},
    {"puk2", "puk"},
    {"change-pin2", "change-pin"},
};

} // namespace

// Makes control characters visible, so that typed text quoted in a message cannot move the cursor
// or break the line: byte 0x07 becomes \x07. A backslash is not doubled, so the result cannot be
// turned back.
std::string EscapeControl(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == 0x1B)
            out += "\\e";
        else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%02X", c);
            out += hex;
        } else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

// The result counts only when true is returned: a bad port leaves the ports before it in out. A
// blank line or a comment succeeds with no command set.
bool ParseConsoleCommand(const std::string& line, ConsoleCommand& out, std::string& error)
{
    out = ConsoleCommand();
    // Every word of the language is lower case, and no argument (digits,
    // ports, on/off, wait targets) depends on case.
    const std::string lower = Lower(line);
    std::istringstream words(lower);
    std::string verb;
    words >> verb;
    std::vector<std::string> args;
    for (std::string word; words >> word;) {
        if (word[0] == '#')
            break;
        args.push_back(word);
    }
    for (const ControlVerb& control : kControlVerbs) {
        if (verb != control.pszName)
            continue;
        out.control = control.action;
        const bool many = control.action == ControlAction::Plug || control.action == ControlAction::Unplug;
        if (control.action == ControlAction::Event) {
            if (args.size() != 1 || !ParseInt(args[0], 1, 2147483647, out.nCode)) {
                error = "event: expected one event code (a positive number)";
                return false;
            }
            return true;
        }
        // Plug and unplug take 1 to 64 ports, the SIM commands exactly one.
        if (args.empty() || (!many && args.size() != 1) || args.size() > 64) {
            error = verb + (many ? ": expected one or more ports" : ": expected one port");
            return false;
        }
        for (const std::string& arg : args) {
            int port = 0;
            if (!ParsePort(arg, port)) {
                error = verb + ": \"" + EscapeControl(arg) + "\" is not a port number";
                return false;
            }
            out.lstPorts.push_back(port);
        }
        return true;
    }
    std::string shared = lower;
    for (const auto& pin2 : kPin2Verbs) {
        if (verb == pin2.first) {
            out.nKind = 1;
            // The verb is the first word, so its first occurrence is the right one: "puk2 12345678
            // 0000" becomes "puk 12345678 0000". Leading blanks are dropped too, so the line
            // starts with the PIN1 verb, as the error handling below needs.
            shared = std::string(pin2.second) + lower.substr(lower.find(verb) + verb.size());
        }
    }
    if (!ParseHostCommand(shared, out.base, error)) {
        if (out.nKind == 1) {
            // Name the command as it was typed.
            const std::string base = shared.substr(0, shared.find_first_of(" \t"));
            // Turns "puk: expected 2 arguments, got 1" into "puk2: expected 2 arguments, got 1".
            if (error.compare(0, base.size() + 1, base + ":") == 0)
                error = verb + error.substr(base.size());
        }
        error = EscapeControl(error);
        return false;
    }
    return true;
}

const char* ConsoleCommandHelp()
{
    static const std::string help = CommandHelpLines(false);
    return help.c_str();
}

} // namespace emuscenario
