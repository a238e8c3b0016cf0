#include "Platform/Registry.h"

namespace platform {

LONG RegOpenKeyExW(HKEY parent, const wchar_t* subKey, DWORD options, DWORD samDesired, HKEY* result)
{
    return ::RegOpenKeyExW(parent, subKey, options, samDesired, result);
}

LONG RegQueryInfoKeyW(HKEY key, wchar_t* className, DWORD* classLength, DWORD* subKeys)
{
    return ::RegQueryInfoKeyW(key, className, classLength, nullptr, subKeys, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength)
{
    return ::RegEnumKeyExW(key, index, name, nameLength, nullptr, nullptr, nullptr, nullptr);
}

LONG RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* type, BYTE* data, DWORD* dataSize)
{
    return ::RegQueryValueExW(key, valueName, nullptr, type, data, dataSize);
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* dataSize)
{
    return ::RegQueryValueExA(key, valueName, nullptr, type, data, dataSize);
}

LONG RegCloseKey(HKEY key)
{
    return ::RegCloseKey(key);
}

} // namespace platform
