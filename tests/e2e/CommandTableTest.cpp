// The command table and what is made from it: help listing every command,
// a suggestion for a mistyped one, and completion of commands and their
// arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandTable.h"
#include "ConsoleCommand.h"
#include "E2eInstall.h"

using namespace e2e;
using emuscenario::CompleteCommandLine;
using emuscenario::ParseConsoleCommand;

namespace {

// The order counts: it is compared with the table entry by entry, and completing an empty line
// must offer the commands in this same order. A new command has to be added here at its place in
// the table.
const std::vector<std::string> kAllCommands = {
    "list",        "use",    "pin",    "puk",        "change-pin", "enable-pin", "disable-pin",
    "offline",     "status", "wait",   "sleep",      "quit",       "pin2",       "puk2",
    "change-pin2", "plug",   "unplug", "remove-sim", "insert-sim", "event",      "help",
};

} // namespace

TEST(CommandTable, HoldsEveryCommandTheParserKnows)
{
    std::vector<std::string> names;
    for (const emuscenario::CommandInfo& info : emuscenario::CommandTable())
        names.push_back(info.pszName);
    EXPECT_EQ(names, kAllCommands);
    for (const std::string& name : names) {
        emuscenario::ConsoleCommand command;
        std::string error;
        // The return value is ignored on purpose: a bare name such as "use" may be refused for its
        // missing argument. Only the "unknown command" error would show that the parser lacks a
        // command from the table.
        ParseConsoleCommand(name, command, error);
        EXPECT_EQ(error.find("unknown command"), std::string::npos) << name << ": " << error;
    }
}

TEST(CommandTable, MistypedCommandGetsASuggestion)
{
    // The message quotes the first word alone, without its arguments: "plgu 5" reports "plgu".
    // "pin3" is one edit away from both pin and pin2, and pin is the expected suggestion. "xyzzy"
    // resembles no command, so it gets the pointer to help instead.
    const struct {
        const char* pszLine;
        const char* pszError;
    } cases[] = {
        {"stauts", "unknown command \"stauts\" (did you mean status?)"},
        {"plgu 5", "unknown command \"plgu\" (did you mean plug?)"},
        {"pin3 1234", "unknown command \"pin3\" (did you mean pin?)"},
        {"change-pn2 1 2", "unknown command \"change-pn2\" (did you mean change-pin2?)"},
        {"xyzzy", "unknown command \"xyzzy\" (try help)"},
    };
    for (const auto& c : cases) {
        emuscenario::ConsoleCommand command;
        std::string error;
        EXPECT_FALSE(ParseConsoleCommand(c.pszLine, command, error)) << c.pszLine;
        EXPECT_EQ(error, c.pszError) << c.pszLine;
    }
}

TEST(CommandTable, CompletesCommandsAndArguments)
{
    using Words = std::vector<std::string>;
    // Candidates are filtered by the text typed so far: "use 1" keeps 12 and 15 and drops 5. A
    // trailing blank starts the next argument, so "use 5 " offers nothing, as use takes a single
    // port, while "plug 5 1" still completes because plug takes several.
    const std::vector<int> ports = {5, 12, 15};
    const struct {
        const char* pszBefore;
        Words expected;
    } cases[] = {
        {"", kAllCommands},
        {"st", {"status"}},
        {"ch", {"change-pin", "change-pin2"}},
        {"PL", {"plug"}},
        {"use ", {"5", "12", "15"}},
        {"use 1", {"12", "15"}},
        {"use 5 ", {}},
        {"plug 5 1", {"12", "15"}},
        {"wait ", {"ready", "pin", "puk", "choice", "lock", "gone", "list", "quiet"}},
        {"wait p", {"pin", "puk"}},
        {"wait ready ", {}},
        {"offline o", {"on", "off"}},
        {"offline of", {"off"}},
        {"pin ", {}},
        {"bogus ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompleteCommandLine(c.pszBefore, ports), c.expected) << '"' << c.pszBefore << '"';
}

TEST(CommandTable, HelpListsEveryCommand)
{
    CInstall install;
    const RunResult run = install.Run({"--help"}, std::string(), false);
    EXPECT_EQ(run.nExit, 0);
    // Each usage is searched for with the line break and two blanks before it, so "pin CODE" is
    // not satisfied by the line for "enable-pin CODE". The blank after names such as "list " makes
    // sure that the word ends there.
    for (const char* usage : {"list ",
                              "use PORT",
                              "pin CODE",
                              "puk PUK NEWPIN",
                              "change-pin OLD NEW",
                              "enable-pin CODE",
                              "disable-pin CODE",
                              "offline on|off",
                              "status ",
                              "wait WHAT [MS]",
                              "sleep MS",
                              "quit ",
                              "pin2 CODE",
                              "puk2 PUK2 NEWPIN2",
                              "change-pin2 OLD NEW",
                              "plug PORT...",
                              "unplug PORT...",
                              "remove-sim PORT",
                              "insert-sim PORT",
                              "event CODE",
                              "help "})
        EXPECT_NE(run.strOut.find(std::string("\n  ") + usage), std::string::npos) << usage << "\n" << run.strOut;
}
