// Where a run keeps the plug-in's userdata/. A shared installation, one that
// every user runs (the package's under /usr, one installed for all users
// under Program Files), never holds a user's files: it says so by the file
// devmgr-host-shared beside the host executable, or its userdata/ is not
// writable for this user. The user's own userdata directory, under the
// user's state directory and named after the installation, then takes the
// place of the installation's: on Linux mounted for this process
// (HostOwnView.h); on Windows the run moves to a copy of the installation
// of the user's own, beside that directory (InstallationView.h), so that
// the plug-in finds its files beside the executable as ever.
#pragma once

#include <string>

namespace host {

struct UserdataPlace {
    enum class Kind {
        Installation, // the installation's own userdata/ (or none: the installation has no userdata/)
        Own,          // the user's own directory, mounted in its place
        Unavailable,  // shared, and no view of its own to be had: strMessage says why
        Failed,       // the view could not be made: strMessage says why
    };
    Kind kind = Kind::Installation;
    std::string strUserDir; // Own: the user's own directory
    std::string strMessage;
};

// The marker of a shared installation, beside the host executable.
constexpr const char* kSharedMarkerFile = "devmgr-host-shared";

// Is the installation in exeDir shared (see above)? Not when it has no
// userdata/. why says what makes it shared.
bool InstallationIsShared(const std::string& exeDir, std::string& why);

// Decides, and mounts the user's own directory where it is needed; exeDir
// ends with a separator. Call it while the process has one thread.
UserdataPlace PlaceUserdata(const std::string& exeDir);

// The user's own directory for the installation in exeDir: under the state
// directory, devmgr-host/installations/<the installation's path as the
// system names it, escaped>. Empty when the environment names no state
// directory.
std::string OwnInstallationDir(const std::string& exeDir);

// Its userdata, the user's own userdata directory for the installation.
std::string OwnUserdataDir(const std::string& exeDir);

// Makes the user's own directory for the installation, the program's part
// of the state directory private to the user.
bool MakeOwnDirectory(const std::string& dir, std::string& error);

// Can a file be created in the directory? error says why not.
bool DirectoryWritable(const std::string& dir, std::string& error);

} // namespace host
