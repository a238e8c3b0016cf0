// COM initialisation, BSTR strings and safe arrays of interface pointers.
#include <cstdlib>
#include <cstring>
#include <new>

#include "EmuComRuntime.h"
#include "EmuMbnService.h"
#include "EmuOsCalls.h"
#include "EmuState.h"

namespace emuos {
namespace {

// A safe array of interface pointers, one reference each.
struct EmuArray {
    std::vector<IUnknown*> elements;
};
EmuArray* AsArray(SAFEARRAY* array)
{
    return reinterpret_cast<EmuArray*>(array);
}

thread_local int t_comInits = 0;

struct BstrRegistry {
    std::mutex mutex;
    std::unordered_set<BSTR> live;
};
BstrRegistry& Bstrs()
{
    static auto* registry = new BstrRegistry;
    return *registry;
}

struct ArrayRegistry {
    std::mutex mutex;
    std::unordered_set<SAFEARRAY*> live;
};
ArrayRegistry& Arrays()
{
    static auto* registry = new ArrayRegistry;
    return *registry;
}

bool IsLiveArray(SAFEARRAY* array)
{
    std::lock_guard<std::mutex> lock(Arrays().mutex);
    return array && Arrays().live.count(array) != 0;
}

// A BSTR carries its length in characters just before the text.
constexpr size_t kPrefix = sizeof(uint64_t);

} // namespace

bool ComInitialisedOnThread()
{
    return t_comInits > 0;
}

SAFEARRAY* MakeInterfaceArray(std::vector<IUnknown*> elements)
{
    // Without memory for the array the elements are released and the
    // failure goes to the caller: nothing is left behind.
    std::unique_ptr<EmuArray> array;
    try {
        array.reset(new EmuArray{std::move(elements)});
        std::lock_guard<std::mutex> lock(Arrays().mutex);
        Arrays().live.insert(reinterpret_cast<SAFEARRAY*>(array.get()));
    } catch (...) {
        for (IUnknown* element : array ? array->elements : elements)
            element->Release();
        throw;
    }
    ++GetState().counters.liveArrays;
    return reinterpret_cast<SAFEARRAY*>(array.release());
}

namespace os {

HRESULT CoInitializeEx(void*, DWORD)
{
    State& state = GetState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.faults.failCoInitialize)
            return E_FAIL;
    }
    if (t_comInits++ == 0)
        ++state.counters.comInits;
    return t_comInits == 1 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_comInits > 0 && --t_comInits == 0)
        --GetState().counters.comInits;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!ComInitialisedOnThread())
        return CO_E_NOTINITIALIZED;
    if (outer)
        return static_cast<HRESULT>(0x80040110); // CLASS_E_NOAGGREGATION
    State& state = GetState();
    IUnknown* created = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (clsid == CLSID_MbnInterfaceManager && !state.faults.failCreateInterfaceManager)
            created = MbnService().NewInterfaceManager();
        else if (clsid == CLSID_MbnConnectionManager && !state.faults.failCreateConnectionManager)
            created = MbnService().NewConnectionManager();
    }
    if (!created)
        return REGDB_E_CLASSNOTREG;
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    if (SUCCEEDED(hr))
        ++state.counters.managersCreated;
    return hr;
}

BSTR SysAllocString(const wchar_t* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::wcslen(text);
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + (length + 1) * sizeof(wchar_t)));
    if (!block)
        return nullptr;
    const uint64_t stored = length;
    std::memcpy(block, &stored, sizeof(stored));
    auto* bstr = reinterpret_cast<BSTR>(block + kPrefix);
    std::memcpy(bstr, text, (length + 1) * sizeof(wchar_t));
    try {
        std::lock_guard<std::mutex> lock(Bstrs().mutex);
        Bstrs().live.insert(bstr);
    } catch (const std::bad_alloc&) {
        // Out of memory for the bookkeeping: no string, as the system's
        // SysAllocString answers when it runs out.
        std::free(block);
        return nullptr;
    }
    ++GetState().counters.liveStrings;
    return bstr;
}

void SysFreeString(BSTR text)
{
    if (!text)
        return;
    {
        std::lock_guard<std::mutex> lock(Bstrs().mutex);
        if (Bstrs().live.erase(text) == 0)
            return; // not ours, or freed already
    }
    --GetState().counters.liveStrings;
    std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

unsigned SysStringLen(BSTR text)
{
    if (!text)
        return 0;
    uint64_t stored = 0;
    std::memcpy(&stored, reinterpret_cast<unsigned char*>(text) - kPrefix, sizeof(stored));
    return static_cast<unsigned>(stored);
}

HRESULT VarBstrCmp(BSTR left, BSTR right, LCID, ULONG)
{
    const std::wstring a = left ? std::wstring(left, SysStringLen(left)) : std::wstring();
    const std::wstring b = right ? std::wstring(right, SysStringLen(right)) : std::wstring();
    const int c = a.compare(b);
    return c < 0 ? VARCMP_LT : c == 0 ? VARCMP_EQ : VARCMP_GT;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, unsigned dimension, LONG* bound)
{
    if (!bound || !IsLiveArray(array))
        return E_INVALIDARG;
    if (dimension != 1)
        return DISP_E_BADINDEX;
    *bound = 0;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, unsigned dimension, LONG* bound)
{
    if (!bound || !IsLiveArray(array))
        return E_INVALIDARG;
    if (dimension != 1)
        return DISP_E_BADINDEX;
    *bound = static_cast<LONG>(AsArray(array)->elements.size()) - 1;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* element)
{
    if (!indices || !element || !IsLiveArray(array))
        return E_INVALIDARG;
    if (indices[0] < 0 || static_cast<size_t>(indices[0]) >= AsArray(array)->elements.size())
        return DISP_E_BADINDEX;
    IUnknown* item = AsArray(array)->elements[static_cast<size_t>(indices[0])];
    if (item)
        item->AddRef();
    std::memcpy(element, &item, sizeof(item));
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array)
{
    {
        std::lock_guard<std::mutex> lock(Arrays().mutex);
        if (!array || Arrays().live.erase(array) == 0)
            return E_INVALIDARG;
    }
    for (IUnknown* item : AsArray(array)->elements)
        if (item)
            item->Release();
    delete AsArray(array);
    --GetState().counters.liveArrays;
    return S_OK;
}

} // namespace os
} // namespace emuos
