// Where the console keeps its history, and which lines stay out of the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ConsoleHistory.h"

TEST(ConsoleHistory, LinesWithACodeStayOutOfTheFile)
{
    // The command word decides, not the digits: "bogus 1234" is kept, while "  PIN 1234" is
    // dropped despite its leading blanks and capitals.
    const struct {
        const char* pszLine;
        bool bKept;
    } cases[] = {
        {"status", true},
        {"wait ready 5000", true},
        {"use 5", true},
        {"bogus 1234", true},
        {"pin 1234", false},
        {"  PIN 1234", false},
        {"puk 12345678 1234", false},
        {"change-pin 1234 5678", false},
        {"enable-pin 1234", false},
        {"disable-pin 1234", false},
        {"pin2 1234", false},
        {"puk2 12345678 1234", false},
        {"change-pin2 1234 5678", false},
        {"pin 12ab", false}, // refused, and still not kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::KeptInHistoryFile(c.pszLine), c.bKept) << c.pszLine;
}

#ifndef _WIN32
// XDG_STATE_HOME first, then ~/.local/state; with neither, none.
TEST(ConsoleHistory, StateDirectoryFollowsTheXdgRule)
{
    const char* savedState = getenv("XDG_STATE_HOME");
    const char* savedHome = getenv("HOME");
    // Copied before the first setenv, which may invalidate the pointers from getenv. Afterwards
    // those pointers only tell whether the variable was set.
    const std::string state = savedState ? savedState : "";
    const std::string home = savedHome ? savedHome : "";
    setenv("XDG_STATE_HOME", "/tmp/acme-state", 1);
    EXPECT_EQ(host::UserStateDirectory(), "/tmp/acme-state/devmgr-host/");
    // An empty value must count as unset, so the path falls back to HOME.
    setenv("XDG_STATE_HOME", "", 1);
    setenv("HOME", "/home/acme", 1);
    EXPECT_EQ(host::UserStateDirectory(), "/home/acme/.local/state/devmgr-host/");
    unsetenv("XDG_STATE_HOME");
    unsetenv("HOME");
    EXPECT_EQ(host::UserStateDirectory(), "");
    EXPECT_EQ(host::ConsoleHistoryFile(), "");
    // A variable that was unset at the start needs nothing here, as both were removed above. The
    // checks are EXPECT, not ASSERT, so a failed one still reaches this restore.
    if (savedState)
        setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (savedHome)
        setenv("HOME", home.c_str(), 1);
}
#endif
