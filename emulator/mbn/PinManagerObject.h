// The PIN manager of an interface: hands out its PIN1 and PIN2.
#pragma once

#include "ServiceObject.h"

namespace emumbn {

class CPinManagerObject : public IMbnPinManager, private CServiceObject {
public:
    CPinManagerObject(CServiceState& state, std::wstring id)
        : CServiceObject(state, MbnObject::PinManager), m_strId(std::move(id))
    {
    }

    EMUMBN_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        return QueryOne(static_cast<IMbnPinManager*>(this), riid, IID_IMbnPinManager, object);
    }
    HRESULT STDMETHODCALLTYPE GetPinList(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPin(MBN_PIN_TYPE type, IMbnPin** pin) override;
    HRESULT STDMETHODCALLTYPE GetPinState(ULONG*) override { return E_NOTIMPL; }

private:
    std::wstring m_strId;
};

} // namespace emumbn
