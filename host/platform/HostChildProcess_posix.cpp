#include "HostChildProcess.h"

namespace platform {

// A shared installation's view is mounted in the process itself here
// (HostOwnView.h): no child runs.
ChildRun RunChildAndWait(const std::string&, const std::vector<std::string>&, const std::string&, const std::string&)
{
    ChildRun run;
    run.strError = "this system runs no copy of the host";
    return run;
}

} // namespace platform
