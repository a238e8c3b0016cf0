// An installation whose directory name is not UTF-8 (a name made in another
// encoding): the plug-in cannot name its files there, so the host refuses to
// run and says what is wrong with which directory. POSIX only (names there
// are bytes; on Windows they are UTF-16).
#ifndef _WIN32
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "E2eInstall.h"
#include "E2eProcess.h"

using namespace e2e;
namespace fs = std::filesystem;

TEST(HostRuns, AnInstallationDirectoryNameThatIsNotUtf8IsNamedInTheRefusal)
{
    CInstall install;
    // The whole installation again, in a directory named in Latin-1.
    const std::string moved = install.Dir() + "caf\xE9" + kSep;
    fs::create_directory(moved);
    for (const auto& entry : fs::directory_iterator(install.Dir())) {
        if (entry.path().filename() != "home" && entry.path().string() + kSep != moved)
            fs::copy(entry.path(), moved / entry.path().filename(), fs::copy_options::recursive);
    }

    const ProcessRun run = RunProgram(
        moved + kHostFile, {"--settings", install.Settings(), "--log", install.Log(), ExampleScenario("one-modem")},
        moved, std::string(), install.Dir() + "out.txt", install.Dir() + "err.txt", kRunLimitMs);
    const std::string err = install.Read("err.txt");

    EXPECT_EQ(run.nExit, 3) << install.Read("out.txt") << err;
    EXPECT_NE(err.find("the installation directory " + install.Dir() +
                       "caf\\xE9/ has a name that is not UTF-8; move it to a directory whose name is"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find('\xE9'), std::string::npos) << "a raw byte in: " << err;
}
#endif
