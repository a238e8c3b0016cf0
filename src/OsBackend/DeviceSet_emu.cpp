#include "Platform/DeviceSet.h"

#include "EmuOsCalls.h"

namespace platform {

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const wchar_t* enumerator, void* parentWindow, DWORD flags)
{
    return emuos::os::SetupDiGetClassDevsW(classGuid, enumerator, parentWindow, flags);
}

bool SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data)
{
    return emuos::os::SetupDiEnumDeviceInfo(set, index, data);
}

bool SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, DWORD* type, BYTE* buffer,
                                       DWORD bufferSize, DWORD* requiredSize)
{
    return emuos::os::SetupDiGetDeviceRegistryPropertyW(set, data, property, type, buffer, bufferSize, requiredSize);
}

bool SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, wchar_t* buffer, DWORD bufferSize,
                                 DWORD* requiredSize)
{
    return emuos::os::SetupDiGetDeviceInstanceIdW(set, data, buffer, bufferSize, requiredSize);
}

HKEY SetupDiOpenDevRegKey(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD scope, DWORD hwProfile, DWORD keyType,
                          DWORD samDesired)
{
    return emuos::os::SetupDiOpenDevRegKey(set, data, scope, hwProfile, keyType, samDesired);
}

bool SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    return emuos::os::SetupDiDestroyDeviceInfoList(set);
}

DWORD GetLastSetupError()
{
    return emuos::os::GetLastError();
}

} // namespace platform
