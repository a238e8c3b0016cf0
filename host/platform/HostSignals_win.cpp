#include <atomic>

#include "HostSignals.h"
#include "Win32Api.h"

namespace platform {
namespace {

std::atomic<int> g_nStopRequest{static_cast<int>(StopRequest::None)};

BOOL WINAPI OnConsoleControl(DWORD type)
{
    const StopRequest request =
        (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) ? StopRequest::Interrupt : StopRequest::Terminate;
    int none = static_cast<int>(StopRequest::None);
    g_nStopRequest.compare_exchange_strong(none, static_cast<int>(request));
    return TRUE; // handled: the main loop stops in order
}

} // namespace

void InstallHostSignalHandlers()
{
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

StopRequest PendingStopRequest()
{
    return static_cast<StopRequest>(g_nStopRequest.load());
}

} // namespace platform
