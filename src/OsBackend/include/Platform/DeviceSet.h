// Device sets of a device class (SetupAPI): present devices, their registry
// properties, instance ids and driver keys.
#pragma once

#include "Registry.h"
#include "Win32Api.h"

namespace platform {

// The devices of the class; INVALID_HANDLE_VALUE (as HDEVINFO) on failure.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const wchar_t* enumerator, void* parentWindow, DWORD flags);
bool SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);
// Copies the property into the buffer when it fits (size in bytes); the size
// needed is reported in *requiredSize either way. A property the device does
// not have fails with ERROR_INVALID_DATA.
bool SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, DWORD* type, BYTE* buffer,
                                       DWORD bufferSize, DWORD* requiredSize);
// Size in characters, terminator included.
bool SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, wchar_t* buffer, DWORD bufferSize,
                                 DWORD* requiredSize);
// The device's driver key; INVALID_HANDLE_VALUE (as HKEY) on failure.
HKEY SetupDiOpenDevRegKey(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD scope, DWORD hwProfile, DWORD keyType,
                          DWORD samDesired);
bool SetupDiDestroyDeviceInfoList(HDEVINFO set);
// Last error of the calling thread as set by these calls.
DWORD GetLastSetupError();

inline HDEVINFO InvalidDeviceSet()
{
    return reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE);
}
inline HKEY InvalidRegKey()
{
    return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
}

// Destroys a device list when it goes out of scope.
class ScopedDeviceSet {
public:
    explicit ScopedDeviceSet(HDEVINFO set) : m_hSet(set) {}
    ~ScopedDeviceSet()
    {
        if (IsValid())
            platform::SetupDiDestroyDeviceInfoList(m_hSet);
    }
    ScopedDeviceSet(const ScopedDeviceSet&) = delete;
    ScopedDeviceSet& operator=(const ScopedDeviceSet&) = delete;

    HDEVINFO Get() const { return m_hSet; }
    bool IsValid() const { return m_hSet && m_hSet != InvalidDeviceSet(); }

private:
    HDEVINFO m_hSet;
};

} // namespace platform
