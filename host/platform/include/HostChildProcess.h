// Running the host's own copy in a child process and standing aside while it
// runs: on Windows, where a shared installation runs from the user's copy of
// it (InstallationView.h). The plug-in does not use this service.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ChildRun {
    bool bRan = false; // started and waited for; nExit is its exit code
    int nExit = -1;
    std::string strError; // why not
};

// Runs program with args (the first the program's name for it), its
// standard streams and console this process's, with the environment
// variable mark set to markValue; waits for it to end. Meanwhile the
// console's Ctrl-C and Ctrl-Break are the child's alone: it gets them as
// this process does and ends its run, and this process waits for it. A
// child that outlives this process is ended with it. Windows only: elsewhere
// bRan is false.
ChildRun RunChildAndWait(const std::string& program, const std::vector<std::string>& args, const std::string& mark,
                         const std::string& markValue);

#ifdef _WIN32
// The command line that CommandLineToArgvW and the C runtime read back as
// args (the first, the program's name, quoted as a path: it may have no '"').
std::wstring CommandLineOf(const std::vector<std::wstring>& args);
#endif

} // namespace platform
