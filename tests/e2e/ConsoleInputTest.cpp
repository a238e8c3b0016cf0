// Commands typed at standard input: what reaches the plug-in and what is
// refused before it does.
#include <gtest/gtest.h>

#include <string>

#include "E2eInstall.h"

using namespace e2e;

namespace {

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string Padded(const std::string& command, size_t length)
{
    return command + std::string(length - command.size(), ' ');
}

} // namespace

// A line longer than the host reads at once used to be cut and the part
// that fitted run: here a PIN attempt would be spent on "pin 0000".
TEST(ConsoleInput, OverLongLinesAreRefusedWhole)
{
    CInstall install;
    install.Write("input.txt", "wait pin\n" + Padded("pin 0000", 1500) + "x\n" + Padded("status", 200) + "\n" +
                                   Padded("status", 201) + "\nquit\n");
    const RunResult run = install.Run({"--interactive", ExampleScenario("pin")}, "input.txt");
    EXPECT_EQ(Count(run.strOut, "line too long (more than 200 characters): refused, nothing run"), 2) << run.strOut;
    EXPECT_EQ(Count(run.strOut, "> pin"), 0) << run.strOut;
    EXPECT_EQ(Count(run.strOut, "status: "), 1) << run.strOut;
    EXPECT_NE(run.strOut.find("3 PIN and 10 PUK attempts left"), std::string::npos) << run.strOut;
}
