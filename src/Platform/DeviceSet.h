// Device sets of a device class (SetupAPI): present devices, their registry
// properties, instance ids and driver keys.
#pragma once

#include "Registry.h"
#include "WinTypes.h"

#ifdef _WIN32
#include <devguid.h>
#include <setupapi.h>
#else
struct HDEVINFO__;
using HDEVINFO = HDEVINFO__*;

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    uintptr_t Reserved;
};

constexpr DWORD DIGCF_PRESENT = 0x00000002;
constexpr DWORD SPDRP_DEVICEDESC = 0x00000000;
constexpr DWORD SPDRP_HARDWAREID = 0x00000001;
constexpr DWORD SPDRP_FRIENDLYNAME = 0x0000000C;
constexpr DWORD DICS_FLAG_GLOBAL = 0x00000001;
constexpr DWORD DIREG_DRV = 0x00000002;

// {4D36E978-E325-11CE-BFC1-08002BE10318}
inline constexpr GUID GUID_DEVCLASS_PORTS = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// {4D36E972-E325-11CE-BFC1-08002BE10318}
inline constexpr GUID GUID_DEVCLASS_NET = {
    0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
#endif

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
            SetupDiDestroyDeviceInfoList(m_hSet);
    }
    ScopedDeviceSet(const ScopedDeviceSet&) = delete;
    ScopedDeviceSet& operator=(const ScopedDeviceSet&) = delete;

    HDEVINFO Get() const { return m_hSet; }
    bool IsValid() const { return m_hSet && m_hSet != InvalidDeviceSet(); }

private:
    HDEVINFO m_hSet;
};

} // namespace platform
