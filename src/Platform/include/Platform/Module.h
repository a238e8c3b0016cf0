// Loading a module by full path and looking up its exports.
#pragma once

#include <string>

namespace platform {

// Owns one loaded module; unloads it on Reset or destruction.
class ModuleHandle {
public:
    ModuleHandle() = default;
    ~ModuleHandle() { Reset(); }
    ModuleHandle(ModuleHandle&& other) noexcept : m_hModule(other.m_hModule) { other.m_hModule = nullptr; }
    ModuleHandle& operator=(ModuleHandle&& other) noexcept;
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;

    // Loads the module at the full path; false (and nothing held) on
    // failure. A relative path is refused: it would make the loader search
    // its library path for a module of that name.
    bool Load(const std::wstring& path);
    // Why the last Load failed, in the loader's own words; empty after a
    // successful one.
    const std::string& LoadError() const { return m_strLoadError; }
    void* GetSymbol(const char* name) const;
    void Reset();
    explicit operator bool() const { return m_hModule != nullptr; }

private:
    void* m_hModule = nullptr;
    std::string m_strLoadError;
};

} // namespace platform
