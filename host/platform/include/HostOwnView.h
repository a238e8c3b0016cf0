// A view of a shared installation that belongs to this process alone: the
// user's own directory mounted in the place of one of the installation's
// directories, in a mount namespace of the process's own (Linux user
// namespaces). The plug-in keeps finding its files beside the host
// executable, and what it writes there lands in the user's directory; the
// installation itself is never written, and the view ends with the process.
// The plug-in does not use this service.
#pragma once

#include <string>

namespace platform {

// Windows has no such view: there a shared installation runs from a copy of
// the user's own (InstallationView.h), and MountOwnView says Unavailable.
#ifdef _WIN32
constexpr bool kOwnViewIsCopy = true;
#else
constexpr bool kOwnViewIsCopy = false;
#endif

enum class OwnViewResult {
    Mounted,     // installDir now shows userDir, for this process only
    Unavailable, // the system offers no such view (not Linux, user namespaces off); nothing changed
    Failed,      // the view was begun and could not be finished: the process must not go on
};

// Mounts userDir (made by the caller) over installDir for this process. Call
// it while the process has a single thread. error says why on a result other
// than Mounted.
OwnViewResult MountOwnView(const std::string& userDir, const std::string& installDir, std::string& error);

} // namespace platform
