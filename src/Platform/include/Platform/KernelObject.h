// The handle table behind Handle.h on this platform (private to the layer).
// Every kernel object's signalled state is guarded by one mutex, and one
// condition variable wakes the waiters.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "Handle.h"

namespace platform {
namespace detail {

class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Both called with KernelMutex() held.
    virtual bool IsSignalled() const { return false; }
    virtual void Consume() {} // an auto-reset event resets when a wait takes it
};

struct KernelSync {
    std::mutex mutex;
    std::condition_variable condition;
};
// Shared so that a detached thread finishing at process exit keeps it alive
// for its last signal.
std::shared_ptr<KernelSync> SharedKernelSync();
std::mutex& KernelMutex();
std::condition_variable& KernelCondition();

// Enters the object into the table; null when the table cannot grow.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

} // namespace detail
} // namespace platform
