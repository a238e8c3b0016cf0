// What every object of the service shares: its reference count, and the
// host's count of the service's objects (made with the object, gone with it).
#pragma once

#include <atomic>
#include <vector>

#include "ServiceState.h"

namespace emumbn {

class CServiceObject {
public:
    CServiceObject(CServiceState& state, MbnObject kind) : m_state(state), m_kind(kind)
    {
        m_state.Host().ObjectMade(m_kind);
    }
    virtual ~CServiceObject() { m_state.Host().ObjectGone(m_kind); }
    CServiceObject(const CServiceObject&) = delete;
    CServiceObject& operator=(const CServiceObject&) = delete;

protected:
    ULONG AddReference() { return ++m_lRef; }
    ULONG ReleaseReference()
    {
        const ULONG count = --m_lRef;
        if (count == 0)
            delete this;
        return count;
    }

    CServiceState& m_state;

private:
    MbnObject m_kind;
    std::atomic<ULONG> m_lRef{1};
};

#define EMUMBN_REFCOUNT                                                                                                \
    ULONG STDMETHODCALLTYPE AddRef() override                                                                          \
    {                                                                                                                  \
        return AddReference();                                                                                         \
    }                                                                                                                  \
    ULONG STDMETHODCALLTYPE Release() override                                                                         \
    {                                                                                                                  \
        return ReleaseReference();                                                                                     \
    }

// QueryInterface's answer for an interface the object has.
template <class Face>
HRESULT Hand(Face* self, void** object)
{
    self->AddRef();
    *object = self;
    return S_OK;
}

// QueryInterface of an object with one interface besides IUnknown.
template <class Face>
HRESULT QueryOne(Face* self, REFIID riid, const IID& iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == iid)
        return Hand(self, object);
    return E_NOINTERFACE;
}

// One new object for each id, as the elements of an array. Without memory
// the objects made so far are released and the failure goes to the caller.
template <class Object, class Face>
std::vector<IUnknown*> NewElements(CServiceState& state, const std::vector<std::wstring>& ids)
{
    std::vector<IUnknown*> elements;
    elements.reserve(ids.size());
    try {
        for (const std::wstring& id : ids)
            elements.push_back(static_cast<Face*>(new Object(state, id)));
    } catch (...) {
        for (IUnknown* element : elements)
            element->Release();
        throw;
    }
    return elements;
}

} // namespace emumbn
