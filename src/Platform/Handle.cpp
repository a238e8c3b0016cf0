#include <cstdint>
#include <unordered_map>

#include "KernelObject.h"
#include "PlatformTestHooks.h"

namespace platform {
namespace detail {
namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // The first handle is 0x1000, the next 0x1004, which leaves null free to mean failure.
    uintptr_t next = 0x1000; // handle values are never reused
};

// Plain statics: the layer lives in a module that may be unloaded, and what
// it allocates must go with it.
HandleTable& Table()
{
    static HandleTable table;
    return table;
}

} // namespace

std::shared_ptr<KernelSync> SharedKernelSync()
{
    static std::shared_ptr<KernelSync> sync = std::make_shared<KernelSync>();
    return sync;
}

namespace {
KernelSync& Sync()
{
    // The reference spares a shared_ptr copy per call but keeps nothing alive; a thread that may
    // outlive the statics must hold SharedKernelSync() itself.
    static KernelSync& sync = *SharedKernelSync();
    return sync;
}
} // namespace

std::mutex& KernelMutex()
{
    return Sync().mutex;
}
std::condition_variable& KernelCondition()
{
    return Sync().condition;
}

HANDLE AddHandle(std::shared_ptr<KernelObject> object)
{
    if (!object)
        return nullptr;
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    const uintptr_t value = table.next;
    // Advanced before the insertion, so a failed one only skips a value.
    table.next += 4;
    try {
        table.objects.emplace(value, std::move(object));
    } catch (...) {
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle)
{
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    // The copy keeps the object usable even if another thread closes the handle meanwhile.
    return it == table.objects.end() ? nullptr : it->second;
}

} // namespace detail

bool CloseHandle(HANDLE handle)
{
    std::shared_ptr<detail::KernelObject> object; // destroyed outside the table lock
    detail::HandleTable& table = detail::Table();
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == table.objects.end())
            return false;
        // Moved out because a thread object's destructor may join, which would block other handle
        // calls if run under the lock.
        object = std::move(it->second);
        table.objects.erase(it);
    }
    return true;
}

HANDLE DuplicateHandle(HANDLE handle)
{
    std::shared_ptr<detail::KernelObject> object = detail::LookupHandle(handle);
    // Both handles share one object and its state, and each must be closed.
    return object ? detail::AddHandle(std::move(object)) : nullptr;
}

size_t LiveHandleCountForTest()
{
    detail::HandleTable& table = detail::Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.objects.size();
}

} // namespace platform
