// COM and OLE Automation as the Mobile Broadband code uses them: IUnknown,
// connection points, BSTR strings, safe arrays of interfaces, creation of
// objects. Elsewhere than Windows the declarations are ours, with the
// published names, identifiers and table order; the service behind them is
// the simulated one.
#pragma once

#include "WinTypes.h"

#ifdef _WIN32
#include <objbase.h>
#include <ocidl.h>
#include <oleauto.h>
#else

using BSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using VARIANT_BOOL = int16_t;
struct SAFEARRAY;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD CLSCTX_ALL = 23;
constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr HRESULT VARCMP_LT = 0;
constexpr HRESULT VARCMP_EQ = 1;
constexpr HRESULT VARCMP_GT = 2;
constexpr HRESULT VARCMP_NULL = 3;

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {B196B284-BAB4-101A-B69C-00AA00341D07}
inline constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
// {B196B286-BAB4-101A-B69C-00AA00341D07}
inline constexpr IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

class IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

class IEnumConnections;
class IEnumConnectionPoints;
class IConnectionPointContainer;

class IConnectionPoint : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) = 0;
};

class IConnectionPointContainer : public IUnknown {
public:
    virtual HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;
};

#endif // _WIN32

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
