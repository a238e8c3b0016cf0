#include <signal.h>

#include <atomic>

#include "HostSignals.h"

namespace platform {
namespace {

std::atomic<int> g_nStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

extern "C" void OnStopSignal(int signal)
{
    int none = 0;
    g_nStopSignal.compare_exchange_strong(none, signal);
}

} // namespace

void InstallHostSignalHandlers()
{
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr); // write() fails with EPIPE instead
    sigaction(SIGXFSZ, &ignore, nullptr); // write() fails with EFBIG instead
}

StopRequest PendingStopRequest()
{
    switch (g_nStopSignal.load()) {
    case 0:
        return StopRequest::None;
    case SIGINT:
        return StopRequest::Interrupt;
    default:
        return StopRequest::Terminate;
    }
}

} // namespace platform
