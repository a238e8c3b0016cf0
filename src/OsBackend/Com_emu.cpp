#include "Platform/Com.h"

#include "EmuOsCalls.h"

namespace platform {

HRESULT CoInitializeEx(void* reserved, DWORD model)
{
    return emuos::os::CoInitializeEx(reserved, model);
}
void CoUninitialize()
{
    emuos::os::CoUninitialize();
}
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    return emuos::os::CoCreateInstance(clsid, outer, context, iid, object);
}

BSTR SysAllocString(const wchar_t* text)
{
    return emuos::os::SysAllocString(text);
}
void SysFreeString(BSTR text)
{
    emuos::os::SysFreeString(text);
}
unsigned SysStringLen(BSTR text)
{
    return emuos::os::SysStringLen(text);
}
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID locale, ULONG flags)
{
    return emuos::os::VarBstrCmp(left, right, locale, flags);
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, unsigned dimension, LONG* bound)
{
    return emuos::os::SafeArrayGetLBound(array, dimension, bound);
}
HRESULT SafeArrayGetUBound(SAFEARRAY* array, unsigned dimension, LONG* bound)
{
    return emuos::os::SafeArrayGetUBound(array, dimension, bound);
}
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* element)
{
    return emuos::os::SafeArrayGetElement(array, indices, element);
}
HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    return emuos::os::SafeArrayDestroy(array);
}

} // namespace platform
