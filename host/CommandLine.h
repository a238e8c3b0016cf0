// The host's command line: options into HostOptions, with the help text and
// the version.
#pragma once

#include <string>
#include <vector>

#include "HostApp.h"

namespace host {

struct CommandLineResult {
    bool bRun = false;    // go on and run with the options
    int nExit = 0;        // otherwise: the exit code
    std::string strOut;   // what goes to the standard output (help, version)
    std::string strError; // what is wrong with the command line
};

// args: the program's arguments, the program's name first; version: what
// --version prints.
CommandLineResult ParseCommandLine(const std::vector<std::string>& args, const std::string& version,
                                   HostOptions& options);

} // namespace host
