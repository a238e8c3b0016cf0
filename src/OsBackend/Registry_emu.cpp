#include "Platform/Registry.h"

#include "EmuOsCalls.h"

namespace platform {

LONG RegOpenKeyExW(HKEY parent, const wchar_t* subKey, DWORD options, DWORD samDesired, HKEY* result)
{
    return emuos::os::RegOpenKeyExW(parent, subKey, options, samDesired, result);
}

LONG RegQueryInfoKeyW(HKEY key, wchar_t* className, DWORD* classLength, DWORD* subKeys)
{
    return emuos::os::RegQueryInfoKeyW(key, className, classLength, subKeys);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength)
{
    return emuos::os::RegEnumKeyExW(key, index, name, nameLength);
}

LONG RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* type, BYTE* data, DWORD* dataSize)
{
    return emuos::os::RegQueryValueExW(key, valueName, type, data, dataSize);
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* dataSize)
{
    return emuos::os::RegQueryValueExA(key, valueName, type, data, dataSize);
}

LONG RegCloseKey(HKEY key)
{
    return emuos::os::RegCloseKey(key);
}

} // namespace platform
