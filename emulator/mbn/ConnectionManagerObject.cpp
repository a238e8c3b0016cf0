#include "ConnectionManagerObject.h"

#include "ConnectionObject.h"

namespace emumbn {

HRESULT CConnectionManagerObject::GetConnection(LPCWSTR id, IMbnConnection** connection)
{
    if (!id || !connection)
        return E_POINTER;
    *connection = nullptr;
    if (!m_state.IsPresent(id))
        return kNotFound;
    *connection = new CConnectionObject(m_state, id);
    return S_OK;
}

HRESULT CConnectionManagerObject::GetConnections(SAFEARRAY** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (m_state.ListFails(true))
        return E_FAIL;
    return m_state.Host().NewArray(NewElements<CConnectionObject, IMbnConnection>(m_state, m_state.PresentIds()),
                                   result);
}

} // namespace emumbn
