// The service thread of the emulated Mobile Broadband service.
#include "EmuState.h"
#include "ServiceThread.h"

namespace emuos {
namespace {

emumbn::CServiceThread& GetService()
{
#ifdef _WIN32
    // Windows ends the other threads of a process before it destroys the
    // modules' static objects, and a join there never returns: the service
    // lives until the process is gone.
    static auto* service = new emumbn::CServiceThread;
    return *service;
#else
    static emumbn::CServiceThread service;
    return service;
#endif
}

} // namespace

void PostServiceTask(std::function<void()> task)
{
    GetService().Post(std::move(task));
}
void WaitServiceIdle()
{
    GetService().WaitIdle();
}

} // namespace emuos
