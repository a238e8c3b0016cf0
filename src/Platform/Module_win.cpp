#include "Module.h"

#include <string>

#include "SystemError.h"
#include "Win32Api.h"

namespace platform {
namespace {

// A drive path ("C:\...") or a UNC path ("\\server\share\..."): the loader
// then takes the file named and searches nowhere else.
bool IsFullPath(const std::wstring& path)
{
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
        path[1] == L':' && separator(path[2]))
        return true;
    return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

} // namespace

bool ModuleHandle::Load(const std::wstring& path)
{
    Reset();
    m_strLoadError.clear();
    if (!IsFullPath(path)) {
        m_strLoadError = "not a full path";
        return false;
    }
    // The module's own dependencies are looked up beside it first.
    m_hModule = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m_hModule)
        m_strLoadError = LastSystemError();
    return m_hModule != nullptr;
}

void* ModuleHandle::GetSymbol(const char* name) const
{
    if (!m_hModule || !name)
        return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(m_hModule), name));
}

void ModuleHandle::Reset()
{
    if (m_hModule) {
        ::FreeLibrary(static_cast<HMODULE>(m_hModule));
        m_hModule = nullptr;
    }
}

} // namespace platform
