// How the host program learns that it is asked to stop (Ctrl-C, a request to
// end, a closed terminal) and keeps running when its output cannot be
// written: writes to a closed pipe or past the file-size limit then fail
// with an error the host sees, instead of ending the process. The plug-in
// does not use this service.
#pragma once

namespace platform {

enum class StopRequest {
    None,
    Interrupt, // Ctrl-C (SIGINT; on Windows Ctrl-C and Ctrl-Break)
    Terminate, // SIGTERM, SIGHUP; on Windows the console is closed
};

// Installs the handlers; a handler only records the request.
void InstallHostSignalHandlers();

// The first stop request received since the handlers were installed.
StopRequest PendingStopRequest();

} // namespace platform
