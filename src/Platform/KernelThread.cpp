#include "KernelThread.h"

#include <atomic>
#include <thread>

#include "KernelObject.h"

namespace platform {
namespace detail {

bool TakeThreadCreationFault(); // KernelEvent.cpp

namespace {

// The thread stays joinable while its object lives: when another thread
// drops the last reference after the routine has ended, it joins, so no
// code of this module still runs on that thread once the owner goes (the
// module may be unloaded next). A thread that has not ended, or that drops
// the last reference itself, is detached.
class ThreadObject : public KernelObject {
public:
    ~ThreadObject() override
    {
        if (!m_thread.joinable())
            return;
        if (m_thread.get_id() != std::this_thread::get_id() && m_bEndedAtomic.load())
            m_thread.join();
        else
            m_thread.detach();
    }
    bool IsSignalled() const override { return m_bEnded; }
    void MarkEnded()
    {
        m_bEnded = true;
        m_bEndedAtomic.store(true);
    }
    void Adopt(std::thread thread) { m_thread = std::move(thread); }

private:
    bool m_bEnded = false;
    std::atomic<bool> m_bEndedAtomic{false};
    std::thread m_thread;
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
        // The handle tells when the routine ends; the object joins or detaches
        // the thread when the last reference goes.
        object->Adopt(std::thread([object, routine, argument, sync = detail::SharedKernelSync()] {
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
        }));
    } catch (...) {
        CloseHandle(handle);
        return nullptr;
    }
    return handle;
}

} // namespace platform
