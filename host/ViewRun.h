// A run of a shared installation on Windows: the host refreshes the user's
// own copy of the installation (InstallationView.h) and runs the copy's host
// with the same arguments, which then finds the plug-in's files, and a
// userdata of the user's, beside its executable. The copy's host knows
// itself by an environment variable and runs as in an installation of its
// own. Nothing is written into the installation.
#pragma once

#include <string>
#include <vector>

namespace host {

// Set for the copy's host: the installation it is the copy of.
constexpr const char* kViewOfVariable = "DMP_HOST_VIEW_OF";

struct ViewRun {
    enum class Kind {
        NotNeeded, // the run goes on in this process
        Ran,       // the copy ran: nExit is its exit code
        Failed,    // strMessage says why
    };
    Kind kind = Kind::NotNeeded;
    int nExit = 0;
    std::string strMessage;
};

// Runs the copy where the installation of this executable is shared and the
// system gives no view of a directory of the process's own; args as given
// to this process (the first its name).
ViewRun RunInOwnView(const std::vector<std::string>& args);

} // namespace host
