// A PIN (PIN1 or PIN2) of an interface. Its requests return at once and
// complete on the service thread.
#pragma once

#include "ServiceObject.h"

namespace emumbn {

class CPinObject : public IMbnPin, private CServiceObject {
public:
    CPinObject(CServiceState& state, std::wstring id, MBN_PIN_TYPE type)
        : CServiceObject(state, MbnObject::Pin), m_strId(std::move(id)), m_type(type)
    {
    }

    EMUMBN_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        return QueryOne(static_cast<IMbnPin*>(this), riid, IID_IMbnPin, object);
    }
    HRESULT STDMETHODCALLTYPE get_PinType(MBN_PIN_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE get_PinFormat(MBN_PIN_FORMAT* format) override;
    HRESULT STDMETHODCALLTYPE get_PinLengthMin(ULONG* length) override;
    HRESULT STDMETHODCALLTYPE get_PinLengthMax(ULONG* length) override;
    HRESULT STDMETHODCALLTYPE get_PinMode(MBN_PIN_MODE* mode) override;
    HRESULT STDMETHODCALLTYPE Enable(LPCWSTR pin, ULONG* requestId) override
    {
        return Request(PinOperation::Enable, pin, nullptr, requestId);
    }
    HRESULT STDMETHODCALLTYPE Disable(LPCWSTR pin, ULONG* requestId) override
    {
        return Request(PinOperation::Disable, pin, nullptr, requestId);
    }
    HRESULT STDMETHODCALLTYPE Enter(LPCWSTR pin, ULONG* requestId) override
    {
        return Request(PinOperation::Enter, pin, nullptr, requestId);
    }
    HRESULT STDMETHODCALLTYPE Change(LPCWSTR pin, LPCWSTR newPin, ULONG* requestId) override
    {
        return Request(PinOperation::Change, pin, newPin, requestId);
    }
    HRESULT STDMETHODCALLTYPE Unblock(LPCWSTR puk, LPCWSTR newPin, ULONG* requestId) override
    {
        return Request(PinOperation::Unblock, puk, newPin, requestId);
    }
    HRESULT STDMETHODCALLTYPE GetPinManager(IMbnPinManager**) override { return E_NOTIMPL; }

private:
    // newCode is null for the operations that take one code.
    HRESULT Request(PinOperation operation, LPCWSTR code, LPCWSTR newCode, ULONG* requestId);

    std::wstring m_strId;
    MBN_PIN_TYPE m_type;
};

} // namespace emumbn
