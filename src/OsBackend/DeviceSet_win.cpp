#include "Platform/DeviceSet.h"

namespace platform {

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const wchar_t* enumerator, void* parentWindow, DWORD flags)
{
    return ::SetupDiGetClassDevsW(classGuid, enumerator, static_cast<HWND>(parentWindow), flags);
}

bool SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data)
{
    return ::SetupDiEnumDeviceInfo(set, index, data) != FALSE;
}

bool SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, DWORD* type, BYTE* buffer,
                                       DWORD bufferSize, DWORD* requiredSize)
{
    return ::SetupDiGetDeviceRegistryPropertyW(set, data, property, type, buffer, bufferSize, requiredSize) != FALSE;
}

bool SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, wchar_t* buffer, DWORD bufferSize,
                                 DWORD* requiredSize)
{
    return ::SetupDiGetDeviceInstanceIdW(set, data, buffer, bufferSize, requiredSize) != FALSE;
}

HKEY SetupDiOpenDevRegKey(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD scope, DWORD hwProfile, DWORD keyType,
                          DWORD samDesired)
{
    return ::SetupDiOpenDevRegKey(set, data, scope, hwProfile, keyType, samDesired);
}

bool SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    return ::SetupDiDestroyDeviceInfoList(set) != FALSE;
}

DWORD GetLastSetupError()
{
    return ::GetLastError();
}

} // namespace platform
