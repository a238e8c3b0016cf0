#include "HostOwnView.h"

namespace platform {

// Windows has no per-process mounts: a shared installation runs from the
// user's own copy of it instead (ViewRun.h), and this is not reached.
OwnViewResult MountOwnView(const std::string&, const std::string&, std::string& error)
{
    error = "Windows gives a process no view of its own of a directory";
    return OwnViewResult::Unavailable;
}

} // namespace platform
