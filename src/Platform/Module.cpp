/*
 * Move assignment unloads the module held here before taking over the other's handle.
 */
#include "Module.h"

namespace platform {

ModuleHandle& ModuleHandle::operator=(ModuleHandle&& other) noexcept
{
    if (this != &other) {
        Reset();
        m_hModule = other.m_hModule;
        other.m_hModule = nullptr;
    }
    return *this;
}

} // namespace platform
