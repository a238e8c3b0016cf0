#include "InterfaceManagerObject.h"

#include "ConnectionPointObject.h"
#include "InterfaceObject.h"

namespace emumbn {

CInterfaceManagerObject::~CInterfaceManagerObject()
{
    for (CConnectionPointObject* point : {m_pInterfacePoint, m_pPinPoint}) {
        if (point) {
            point->Detach();
            point->Release();
        }
    }
}

HRESULT CInterfaceManagerObject::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IMbnInterfaceManager)
        return Hand(static_cast<IMbnInterfaceManager*>(this), object);
    if (riid == IID_IConnectionPointContainer)
        return Hand(static_cast<IConnectionPointContainer*>(this), object);
    return E_NOINTERFACE;
}

HRESULT CInterfaceManagerObject::GetInterface(LPCWSTR id, IMbnInterface** result)
{
    if (!id || !result)
        return E_POINTER;
    *result = nullptr;
    if (!m_state.IsPresent(id))
        return kNotFound;
    *result = new CInterfaceObject(m_state, id);
    return S_OK;
}

HRESULT CInterfaceManagerObject::GetInterfaces(SAFEARRAY** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (m_state.ListFails(false))
        return E_FAIL;
    return m_state.Host().NewArray(NewElements<CInterfaceObject, IMbnInterface>(m_state, m_state.PresentIds()), result);
}

HRESULT CInterfaceManagerObject::FindConnectionPoint(REFIID riid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    CConnectionPointObject** slot = riid == IID_IMbnInterfaceManagerEvents ? &m_pInterfacePoint
                                    : riid == IID_IMbnPinEvents            ? &m_pPinPoint
                                                                           : nullptr;
    if (!slot)
        return CONNECT_E_NOCONNECTION;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!*slot)
        *slot = new CConnectionPointObject(m_state, riid, static_cast<IConnectionPointContainer*>(this));
    (*slot)->AddRef();
    *point = *slot;
    return S_OK;
}

} // namespace emumbn
