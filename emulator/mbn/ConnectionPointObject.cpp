#include "ConnectionPointObject.h"

namespace emumbn {

CConnectionPointObject::~CConnectionPointObject()
{
    for (IUnknown* sink : m_state.TakeSinksOf(this))
        sink->Release();
}

HRESULT CConnectionPointObject::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

HRESULT CConnectionPointObject::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    *container = m_pContainer;
    if (!m_pContainer)
        return E_FAIL;
    m_pContainer->AddRef();
    return S_OK;
}

HRESULT CConnectionPointObject::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    IUnknown* typed = nullptr;
    if (FAILED(sink->QueryInterface(m_iid, reinterpret_cast<void**>(&typed))) || !typed)
        return CONNECT_E_CANNOTCONNECT;
    try {
        *cookie = m_state.AddSink(m_iid, typed, this);
    } catch (...) {
        typed->Release(); // not advised (no memory)
        throw;
    }
    return S_OK;
}

HRESULT CConnectionPointObject::Unadvise(DWORD cookie)
{
    m_state.RunUnadviseHook();
    IUnknown* sink = m_state.TakeSink(this, cookie);
    if (!sink)
        return CONNECT_E_NOCONNECTION;
    sink->Release();
    return S_OK;
}

} // namespace emumbn
