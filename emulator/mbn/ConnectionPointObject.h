// A connection point of an interface manager: the sinks it advised are the
// service's, released when unadvised or when the point goes.
#pragma once

#include "ServiceObject.h"

namespace emumbn {

class CConnectionPointObject : public IConnectionPoint, private CServiceObject {
public:
    CConnectionPointObject(CServiceState& state, const IID& iid, IConnectionPointContainer* container)
        : CServiceObject(state, MbnObject::ConnectionPoint), m_iid(iid), m_pContainer(container)
    {
    }
    ~CConnectionPointObject() override;
    // The container is going: the point no longer names it.
    void Detach() { m_pContainer = nullptr; }

    EMUMBN_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        return QueryOne(static_cast<IConnectionPoint*>(this), riid, IID_IConnectionPoint, object);
    }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

private:
    IID m_iid;
    IConnectionPointContainer* m_pContainer; // not owned; cleared by the container
};

} // namespace emumbn
