#include "HostOwnView.h"

namespace platform {

// Windows has no per-process mounts: a shared installation runs without a
// directory of the user's own in its place.
OwnViewResult MountOwnView(const std::string&, const std::string&, std::string& error)
{
    error = "Windows gives a process no view of its own of a directory";
    return OwnViewResult::Unavailable;
}

} // namespace platform
