// The connection of an interface; it carries the interface's id.
#pragma once

#include "ServiceObject.h"

namespace emumbn {

class CConnectionObject : public IMbnConnection, private CServiceObject {
public:
    CConnectionObject(CServiceState& state, std::wstring id)
        : CServiceObject(state, MbnObject::Connection), m_strId(std::move(id))
    {
    }

    EMUMBN_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        return QueryOne(static_cast<IMbnConnection*>(this), riid, IID_IMbnConnection, object);
    }
    HRESULT STDMETHODCALLTYPE get_ConnectionID(BSTR* id) override { return GiveId(id); }
    HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR* id) override { return GiveId(id); }
    HRESULT STDMETHODCALLTYPE Connect(MBN_CONNECTION_MODE, LPCWSTR, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionState(MBN_ACTIVATION_STATE*, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVoiceCallState(MBN_VOICE_CALL_STATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetActivationNetworkError(ULONG*) override { return E_NOTIMPL; }

private:
    HRESULT GiveId(BSTR* id);
    std::wstring m_strId;
};

// An id string of the host's for the caller.
HRESULT GiveIdString(IMbnServiceHost& host, const std::wstring& text, BSTR* id);

} // namespace emumbn
