/*
 * Loads, queries and unloads a shared object through dlopen, dlsym and dlclose, keeping the handle
 * null whenever nothing is loaded.
 */
#include "Module.h"

#include <dlfcn.h>

#include "TextConv.h"

namespace platform {

bool ModuleHandle::Load(const std::wstring& path)
{
    Reset();
    m_strLoadError.clear();
    const std::string narrow = WideToUtf8(path);
    // Text that cannot be converted arrives here as empty and is refused too.
    if (narrow.empty() || narrow[0] != '/') {
        m_strLoadError = "not a full path";
        return false;
    }
    // RTLD_NOW makes an unresolved function fail here rather than at its first call.
    m_hModule = dlopen(narrow.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_hModule) {
        const char* reason = dlerror();
        m_strLoadError = reason ? reason : "the loader gave no reason";
    }
    return m_hModule != nullptr;
}

void* ModuleHandle::GetSymbol(const char* name) const
{
    return m_hModule && name ? dlsym(m_hModule, name) : nullptr;
}

void ModuleHandle::Reset()
{
    if (m_hModule) {
        dlclose(m_hModule);
        m_hModule = nullptr;
    }
}

} // namespace platform
