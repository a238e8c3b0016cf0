#include "Module.h"

#include <string>

#include "TextConv.h"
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

// The system's text for an error code, with the code beside it.
std::string SystemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    const std::string narrow = WideToUtf8(message);
    return narrow.empty() ? "system error " + std::to_string(code) : narrow + " (error " + std::to_string(code) + ")";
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
        m_strLoadError = SystemMessage(::GetLastError());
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
