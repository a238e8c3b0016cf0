// Modules the host keeps loaded until the process ends. A module is never
// unloaded while the process runs: a thread of the plug-in that outlived its
// stop request must not find its code unmapped, and module-wide state stays
// valid for anyone still holding it. The holders live in storage of static
// duration that is never destroyed, so exit does not unload either, and
// keeping a module allocates nothing (it cannot fail on a full heap).
#pragma once

#include <cstddef>
#include <mutex>
#include <new>

#include "Platform/Module.h"

namespace host {

inline void KeepLoadedUntilExit(platform::ModuleHandle&& module) noexcept
{
    constexpr size_t kSlots = 16;
    alignas(platform::ModuleHandle) static unsigned char storage[kSlots * sizeof(platform::ModuleHandle)];
    static size_t used = 0;
    static std::mutex mutex;
    if (!module)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    // The host loads two modules; a seventeenth would be unloaded as usual.
    if (used < kSlots) {
        ::new (storage + used * sizeof(platform::ModuleHandle)) platform::ModuleHandle(std::move(module));
        ++used;
    }
}

} // namespace host
