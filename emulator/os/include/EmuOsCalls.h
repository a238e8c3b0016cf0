// What libdmp_emuos offers the platform layer in place of the Windows system
// libraries: registry, device sets, control devices, COM, OLE Automation and
// the Mobile Broadband service. The platform's emulated backend (src/OsBackend/*_emu.cpp) forwards here.
#pragma once

#include "EmuDeviceDb.h"
#include "Win32Api.h"

namespace emuos {
namespace os {

// A key opened here is held in EmuCounters::openKeys until RegCloseKey, so a missing close shows
// up in GetCounters.
SIMOS_API LONG RegOpenKeyExW(HKEY parent, const wchar_t* subKey, DWORD options, DWORD samDesired, HKEY* result);
// Shorter than the Windows call of this name: the reserved pointer and what follows the subkey
// count are left out.
SIMOS_API LONG RegQueryInfoKeyW(HKEY key, wchar_t* className, DWORD* classLength, DWORD* subKeys);
// Subkeys come in the order they were created, so an index names the same key only while no key is
// added or removed.
SIMOS_API LONG RegEnumKeyExW(HKEY key, DWORD index, wchar_t* name, DWORD* nameLength);
SIMOS_API LONG RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* type, BYTE* data, DWORD* dataSize);
SIMOS_API LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* dataSize);
SIMOS_API LONG RegCloseKey(HKEY key);

// EmuFaults::failDeviceSets makes this call fail. A set that was obtained is to be ended with
// SetupDiDestroyDeviceInfoList, else it stays in openDeviceSets.
SIMOS_API HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const wchar_t* enumerator, void* parentWindow,
                                        DWORD flags);
SIMOS_API bool SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);
SIMOS_API bool SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, DWORD* type,
                                                 BYTE* buffer, DWORD bufferSize, DWORD* requiredSize);
SIMOS_API bool SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, wchar_t* buffer, DWORD bufferSize,
                                           DWORD* requiredSize);
SIMOS_API HKEY SetupDiOpenDevRegKey(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD scope, DWORD hwProfile, DWORD keyType,
                                    DWORD samDesired);
SIMOS_API bool SetupDiDestroyDeviceInfoList(HDEVINFO set);
SIMOS_API DWORD GetLastError();

// Control devices: a token (non-zero) per open device.
SIMOS_API intptr_t OpenControlDevice(const wchar_t* path);
// Code 0x222060 is answered with the bytes of EmuControlDevice::answer, unless ioctlFails is set
// for the device.
SIMOS_API bool ControlDeviceIo(intptr_t token, DWORD code, const void* input, DWORD inputSize, void* output,
                               DWORD outputSize, DWORD* bytesReturned);
SIMOS_API void CloseControlDevice(intptr_t token);

SIMOS_API HRESULT CoInitializeEx(void* reserved, DWORD model);
SIMOS_API void CoUninitialize();
SIMOS_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// The string counts in liveStrings until it goes to SysFreeString.
SIMOS_API BSTR SysAllocString(const wchar_t* text);
SIMOS_API void SysFreeString(BSTR text);
SIMOS_API unsigned SysStringLen(BSTR text);
SIMOS_API HRESULT VarBstrCmp(BSTR left, BSTR right, LCID locale, ULONG flags);
SIMOS_API HRESULT SafeArrayGetLBound(SAFEARRAY* array, unsigned dimension, LONG* bound);
SIMOS_API HRESULT SafeArrayGetUBound(SAFEARRAY* array, unsigned dimension, LONG* bound);
// Under the OLE Automation rules the element is copied out, so the caller frees a BSTR or releases
// an interface pointer it receives.
SIMOS_API HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* element);
SIMOS_API HRESULT SafeArrayDestroy(SAFEARRAY* array);

} // namespace os
} // namespace emuos
