// Starting a program and waiting for it, with its standard streams in files;
// one implementation per system (E2eProcess_posix.cpp, E2eProcess_win.cpp).
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct ProcessRun {
    int nExit = -1;    // -1: it could not be started, or it did not end in time and was ended
    unsigned nPid = 0; // the process id it ran as
    bool bTimedOut = false;
};

// Runs program (a full path) with the arguments in workDir; standard input
// from stdinPath (empty: the null device), output and errors into the two
// files. Waits at most limitMs, then ends the program.
ProcessRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                      const std::string& stdinPath, const std::string& stdoutPath, const std::string& stderrPath,
                      int limitMs);

// True when the tests run under Wine rather than on Windows itself.
bool RunningUnderWine();

} // namespace e2e
