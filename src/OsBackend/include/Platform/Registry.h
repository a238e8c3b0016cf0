// Read access to the registry's local-machine hive, shaped like the Win32
// calls. Sizes of values are in bytes; key names and value names are wide.
#pragma once

#include "Win32Api.h"

namespace platform {

LONG RegOpenKeyExW(HKEY parent, const wchar_t* subKey, DWORD options, DWORD samDesired, HKEY* result);
// The key's class text (cut to *classLength characters, which then holds the
// length) and its number of subkeys; both outputs may be null.
LONG RegQueryInfoKeyW(HKEY key, wchar_t* className, DWORD* classLength, DWORD* subKeys);
// Name of the subkey at the index. *nameLength: capacity in characters
// (terminator included) on entry, length without terminator on success.
// ERROR_MORE_DATA when the name does not fit, ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength);
// *dataSize: capacity on entry, bytes of the value on return. A value larger
// than the capacity gives ERROR_MORE_DATA and leaves the data untouched.
LONG RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* type, BYTE* data, DWORD* dataSize);
// The same with narrow names and text values converted to the ANSI code page.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* dataSize);
LONG RegCloseKey(HKEY key);

// Closes a key when it goes out of scope.
class ScopedRegKey {
public:
    ScopedRegKey() = default;
    explicit ScopedRegKey(HKEY key) : m_hKey(key) {}
    ~ScopedRegKey() { Reset(); }
    ScopedRegKey(const ScopedRegKey&) = delete;
    ScopedRegKey& operator=(const ScopedRegKey&) = delete;

    HKEY Get() const { return m_hKey; }
    HKEY* Receive()
    {
        Reset();
        return &m_hKey;
    }
    void Reset()
    {
        if (m_hKey) {
            platform::RegCloseKey(m_hKey);
            m_hKey = nullptr;
        }
    }
    explicit operator bool() const { return m_hKey != nullptr; }

private:
    HKEY m_hKey = nullptr;
};

} // namespace platform
