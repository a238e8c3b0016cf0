#include "ConnectionObject.h"

namespace emumbn {

HRESULT GiveIdString(IMbnServiceHost& host, const std::wstring& text, BSTR* id)
{
    if (!id)
        return E_POINTER;
    *id = host.NewString(text);
    return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT CConnectionObject::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IMbnConnection)
        return Hand(static_cast<IMbnConnection*>(this), object);
    return E_NOINTERFACE;
}

HRESULT CConnectionObject::GiveId(BSTR* id)
{
    return GiveIdString(m_state.Host(), m_strId, id);
}

} // namespace emumbn
