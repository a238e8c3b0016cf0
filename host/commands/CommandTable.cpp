/*
 * Keeps one list of commands and answers from it: lookup by name, help text, a suggestion for a
 * mistyped name, and completion at the cursor. Completion goes by an entry's argument kind alone,
 * so a new command with a fitting kind needs no further code here. The parsers in HostCommand.cpp
 * and ConsoleCommand.cpp have verb tables of their own, so a new command must be entered there as
 * well. The list is built once and then only read.
 */
#include "CommandTable.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace emuscenario {

const std::vector<CommandInfo>& CommandTable()
{
    // Built on the first call and kept until the program ends, so pointers into it stay valid. The
    // order matters: help and completion follow it, and it settles ties in ClosestCommand.
    static const std::vector<CommandInfo> table = {
        {"list", "list", "the devices reported and the current one", ArgumentKind::None, true},
        {"use", "use PORT", "make the device on PORT the current one", ArgumentKind::Port, true},
        {"pin", "pin CODE", "enter the PIN", ArgumentKind::Codes, true},
        {"puk", "puk PUK NEWPIN", "unblock the SIM with the PUK and set a new PIN", ArgumentKind::Codes, true},
        {"change-pin", "change-pin OLD NEW", "change the PIN", ArgumentKind::Codes, true},
        {"enable-pin", "enable-pin CODE", "ask for the PIN at power-on", ArgumentKind::Codes, true},
        {"disable-pin", "disable-pin CODE", "stop asking for the PIN", ArgumentKind::Codes, true},
        {"offline", "offline on|off", "switch the off-line mode", ArgumentKind::OnOff, true},
        {"status", "status", "current device, SIM, PIN state", ArgumentKind::None, true},
        {"wait", "wait WHAT [MS]", "wait for ready, pin, puk, choice, lock, gone, list or quiet",
         ArgumentKind::WaitTarget, true},
        {"sleep", "sleep MS", "pause the script", ArgumentKind::Other, true},
        {"quit", "quit", "end the program", ArgumentKind::None, true},
        {"pin2", "pin2 CODE", "enter the PIN2", ArgumentKind::Codes, false},
        {"puk2", "puk2 PUK2 NEWPIN2", "unblock the PIN2 with the PUK2 and set a new PIN2", ArgumentKind::Codes, false},
        {"change-pin2", "change-pin2 OLD NEW", "change the PIN2", ArgumentKind::Codes, false},
        {"plug", "plug PORT...", "plug simulated modems in (one device list for all)", ArgumentKind::Ports, false},
        {"unplug", "unplug PORT...", "pull simulated modems out", ArgumentKind::Ports, false},
        {"remove-sim", "remove-sim PORT", "take the SIM card out of a simulated modem", ArgumentKind::Port, false},
        {"insert-sim", "insert-sim PORT", "put it back (used at the next activation)", ArgumentKind::Port, false},
        {"event", "event CODE", "the simulated detection module raises a device event", ArgumentKind::Other, false},
        {"help", "help", "list the commands", ArgumentKind::None, true},
    };
    return table;
}

// Compares without regard to case; an unknown name gives nullptr, which the caller must check.
const CommandInfo* FindCommand(const std::string& name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const CommandInfo& info : CommandTable()) {
        if (lower == info.pszName)
            return &info;
    }
    return nullptr;
}

const std::vector<std::string>& WaitTargetNames()
{
    // The same eight words as kWaitTargets in HostCommand.cpp. These are offered for completion
    // and those are accepted, so the two lists must change together.
    static const std::vector<std::string> names = {"ready", "pin", "puk", "choice", "lock", "gone", "list", "quiet"};
    return names;
}

std::string CommandHelpLines(bool base)
{
    std::string out;
    for (const CommandInfo& info : CommandTable()) {
        if (info.bBase != base)
            continue;
        std::string usage = info.pszUsage;
        // Pads the usage to 20 columns so that the summaries line up. The maximum keeps a longer
        // usage whole, where a plain resize to 20 would cut it.
        usage.resize(std::max<size_t>(usage.size(), 20), ' ');
        out += "  " + usage + " " + info.pszSummary + "\n";
    }
    return out;
}

// Levenshtein distance with a single row: before step i, row[j] is the distance from the first i -
// 1 characters of a to the first j of b. For "pn" and "pin" the row goes from 0 1 2 3 to 1 0 1 2
// and then to 2 1 1 1, so the distance is 1.
size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old value must be saved before it is overwritten: it is the diagonal neighbour
            // of the next column.
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string ClosestCommand(const std::string& typed)
{
    std::string best;
    // One more than the largest distance accepted, so a name more than two edits away is not
    // suggested and the result stays empty. The strict comparison below keeps the earlier entry on
    // a tie: "pni" is two edits from both pin and puk and gives pin.
    size_t bestDistance = 3;
    for (const CommandInfo& info : CommandTable()) {
        const size_t distance = EditDistance(typed, info.pszName);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = info.pszName;
        }
    }
    return best;
}

namespace {

void AddMatches(const std::vector<std::string>& words, const std::string& prefix, std::vector<std::string>& out)
{
    for (const std::string& word : words) {
        // An empty prefix matches every word; a word shorter than the prefix matches none.
        if (word.compare(0, prefix.size(), prefix) == 0)
            out.push_back(word);
    }
}

} // namespace

// Returns whole words that can stand in place of the one at the cursor, not just their missing
// ends. With ports 1, 3 and 12, "use 1" gives "1" and "12", while "use " gives all three.
std::vector<std::string> CompleteCommandLine(const std::string& before, const std::vector<int>& ports)
{
    // The whole words before the cursor, and the part of the word at it.
    std::vector<std::string> words;
    std::istringstream in(before);
    for (std::string word; in >> word;)
        words.push_back(word);
    std::string current;
    // No space at the end means that the last word is still being typed. The text then holds at
    // least one word, so taking the last one is valid.
    if (!before.empty() && !std::isspace(static_cast<unsigned char>(before.back()))) {
        current = words.back();
        words.pop_back();
    }
    std::string lower = current;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::vector<std::string> out;
    if (words.empty()) {
        std::vector<std::string> names;
        for (const CommandInfo& info : CommandTable())
            names.push_back(info.pszName);
        AddMatches(names, lower, out);
        return out;
    }
    std::string verb = words[0];
    std::transform(verb.begin(), verb.end(), verb.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t position = words.size(); // 1: the first argument
    for (const CommandInfo& info : CommandTable()) {
        if (verb != info.pszName)
            continue;
        std::vector<std::string> portNames;
        for (int port : ports)
            portNames.push_back(std::to_string(port));
        switch (info.arguments) {
        case ArgumentKind::Port:
            if (position == 1)
                AddMatches(portNames, lower, out);
            break;
        case ArgumentKind::Ports:
            // No check of the position, since these commands take a port in each place; one
            // already typed is offered again.
            AddMatches(portNames, lower, out);
            break;
        case ArgumentKind::WaitTarget:
            if (position == 1)
                AddMatches(WaitTargetNames(), lower, out);
            break;
        case ArgumentKind::OnOff:
            if (position == 1)
                AddMatches({"on", "off"}, lower, out);
            break;
        // Codes and free numbers have no list to choose from, so nothing is offered.
        case ArgumentKind::None:
        case ArgumentKind::Codes:
        case ArgumentKind::Other:
            break;
        }
    }
    return out;
}

} // namespace emuscenario
