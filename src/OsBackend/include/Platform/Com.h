// COM and OLE Automation as the Mobile Broadband code uses them: IUnknown,
// connection points, BSTR strings, safe arrays of interfaces, creation of
// objects. Elsewhere than Windows the declarations are ours, with the
// published names, identifiers and table order; the service behind them is
// the emulated one.
#pragma once

#include "Win32Api.h"

namespace platform {

HRESULT CoInitializeEx(void* reserved, DWORD model);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

BSTR SysAllocString(const wchar_t* text);
void SysFreeString(BSTR text);
unsigned SysStringLen(BSTR text);
// Compares two strings in the locale; VARCMP_LT, VARCMP_EQ or VARCMP_GT. A
// null string counts as empty.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID locale, ULONG flags);

// Safe arrays of interface pointers (one dimension): GetElement adds a
// reference to the element it hands out; Destroy releases every element.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, unsigned dimension, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, unsigned dimension, LONG* bound);
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* element);
HRESULT SafeArrayDestroy(SAFEARRAY* array);

} // namespace platform
