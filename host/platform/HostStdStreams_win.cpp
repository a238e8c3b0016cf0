#include "HostStdStreams.h"

namespace platform {

// The C runtime keeps descriptors 0 to 2 for the standard streams even when
// the process was started without them: no file the program opens takes
// their place.
ClosedStreams OpenClosedStandardStreams()
{
    return ClosedStreams();
}

} // namespace platform
