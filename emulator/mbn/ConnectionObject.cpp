#include "ConnectionObject.h"

namespace emumbn {

HRESULT GiveIdString(IMbnServiceHost& host, const std::wstring& text, BSTR* id)
{
    if (!id)
        return E_POINTER;
    *id = host.NewString(text);
    return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT CConnectionObject::GiveId(BSTR* id)
{
    return GiveIdString(m_state.Host(), m_strId, id);
}

} // namespace emumbn
