#include "Com.h"

#include "SimOsCalls.h"

namespace platform {

HRESULT CoInitializeEx(void* reserved, DWORD model)
{
    return simos::os::CoInitializeEx(reserved, model);
}
void CoUninitialize()
{
    simos::os::CoUninitialize();
}
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    return simos::os::CoCreateInstance(clsid, outer, context, iid, object);
}

BSTR SysAllocString(const wchar_t* text)
{
    return simos::os::SysAllocString(text);
}
void SysFreeString(BSTR text)
{
    simos::os::SysFreeString(text);
}
unsigned SysStringLen(BSTR text)
{
    return simos::os::SysStringLen(text);
}
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID locale, ULONG flags)
{
    return simos::os::VarBstrCmp(left, right, locale, flags);
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, unsigned dimension, LONG* bound)
{
    return simos::os::SafeArrayGetLBound(array, dimension, bound);
}
HRESULT SafeArrayGetUBound(SAFEARRAY* array, unsigned dimension, LONG* bound)
{
    return simos::os::SafeArrayGetUBound(array, dimension, bound);
}
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* element)
{
    return simos::os::SafeArrayGetElement(array, indices, element);
}
HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    return simos::os::SafeArrayDestroy(array);
}

} // namespace platform
