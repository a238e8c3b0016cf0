#include "Platform/Com.h"

namespace platform {

HRESULT CoInitializeEx(void* reserved, DWORD model)
{
    return ::CoInitializeEx(reserved, model);
}
void CoUninitialize()
{
    ::CoUninitialize();
}
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    return ::CoCreateInstance(clsid, outer, context, iid, object);
}

BSTR SysAllocString(const wchar_t* text)
{
    return ::SysAllocString(text);
}
void SysFreeString(BSTR text)
{
    ::SysFreeString(text);
}
unsigned SysStringLen(BSTR text)
{
    return ::SysStringLen(text);
}
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID locale, ULONG flags)
{
    return ::VarBstrCmp(left, right, locale, flags);
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, unsigned dimension, LONG* bound)
{
    return ::SafeArrayGetLBound(array, dimension, bound);
}
HRESULT SafeArrayGetUBound(SAFEARRAY* array, unsigned dimension, LONG* bound)
{
    return ::SafeArrayGetUBound(array, dimension, bound);
}
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* element)
{
    return ::SafeArrayGetElement(array, indices, element);
}
HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    return ::SafeArrayDestroy(array);
}

} // namespace platform
