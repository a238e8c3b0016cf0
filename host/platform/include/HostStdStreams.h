// The standard streams as the program finds them at start. A descriptor
// that the caller closed (`>&-`) would be taken by the next file the program
// opens: the log would then receive what is meant for the terminal. Each
// closed one is opened on the null device first. The plug-in does not use
// this service.
#pragma once

namespace platform {

struct ClosedStreams {
    bool bInput = false;
    bool bOutput = false;
    bool bError = false;
};

// Opens every closed standard descriptor on the null device; says which
// ones were closed. Called before the program opens anything.
ClosedStreams OpenClosedStandardStreams();

} // namespace platform
