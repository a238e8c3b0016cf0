#include "KernelThread.h"

#include <thread>

#include "KernelObject_posix.h"

namespace platform {
namespace detail {

bool TakeThreadCreationFault(); // KernelEvent_posix.cpp

namespace {

class ThreadObject : public KernelObject {
public:
    bool IsSignalled() const override { return m_bEnded; }
    void MarkEnded() { m_bEnded = true; }

private:
    bool m_bEnded = false;
};

} // namespace
} // namespace detail

HANDLE CreateThread(ThreadRoutine routine, void* argument)
{
    if (!routine || detail::TakeThreadCreationFault())
        return nullptr;
    std::shared_ptr<detail::ThreadObject> object;
    try {
        object = std::make_shared<detail::ThreadObject>();
    } catch (...) {
        return nullptr;
    }
    HANDLE handle = detail::AddHandle(object);
    if (!handle)
        return nullptr;
    try {
        // The thread runs detached: its handle, not a join, tells when it ends.
        std::thread([object, routine, argument, sync = detail::SharedKernelSync()] {
            try {
                routine(argument);
            } catch (...) {
                // A routine's exception ends its thread, never the process.
            }
            {
                std::lock_guard<std::mutex> lock(sync->mutex);
                object->MarkEnded();
            }
            sync->condition.notify_all();
        }).detach();
    } catch (...) {
        CloseHandle(handle);
        return nullptr;
    }
    return handle;
}

} // namespace platform
