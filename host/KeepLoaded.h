// Modules the host keeps loaded until the process ends. A module is never
// unloaded while the process runs: a thread of the plug-in that outlived its
// stop request must not find its code unmapped, and module-wide state stays
// valid for anyone still holding it. The holder is never destroyed (storage
// of static duration, constructed in place), so exit does not unload either.
#pragma once

#include <mutex>
#include <new>
#include <vector>

#include "Module.h"

namespace host {

inline void KeepLoadedUntilExit(platform::ModuleHandle&& module)
{
    using List = std::vector<platform::ModuleHandle>;
    alignas(List) static unsigned char storage[sizeof(List)];
    static List* list = ::new (storage) List();
    static std::mutex mutex;
    if (!module)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    list->push_back(std::move(module));
}

} // namespace host
