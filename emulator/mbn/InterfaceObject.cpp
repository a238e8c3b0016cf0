#include "InterfaceObject.h"

#include "ConnectionObject.h"
#include "PinManagerObject.h"

namespace emumbn {

HRESULT CInterfaceObject::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IMbnInterface)
        return Hand(static_cast<IMbnInterface*>(this), object);
    if (riid == IID_IMbnPinManager) {
        if (!m_state.IsPresent(m_strId))
            return kNotFound;
        *object = static_cast<IMbnPinManager*>(new CPinManagerObject(m_state, m_strId));
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT CInterfaceObject::get_InterfaceID(BSTR* id)
{
    return GiveIdString(m_state.Host(), m_strId, id);
}

HRESULT CInterfaceObject::GetReadyState(MBN_READY_STATE* state)
{
    if (!state)
        return E_POINTER;
    *state = m_state.IsPresent(m_strId) ? MBN_READY_STATE_INITIALIZED : MBN_READY_STATE_OFF;
    return S_OK;
}

HRESULT CInterfaceObject::GetConnection(IMbnConnection** connection)
{
    if (!connection)
        return E_POINTER;
    *connection = nullptr;
    if (!m_state.IsPresent(m_strId))
        return kNotFound;
    *connection = new CConnectionObject(m_state, m_strId);
    return S_OK;
}

} // namespace emumbn
