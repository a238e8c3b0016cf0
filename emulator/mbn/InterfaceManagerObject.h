// The interface manager: lists and hands out the present interfaces, and
// holds the connection points of the two event interfaces (one each, made
// when first asked for).
#pragma once

#include <mutex>

#include "ServiceObject.h"

namespace emumbn {

class CConnectionPointObject;

class CInterfaceManagerObject : public IMbnInterfaceManager, public IConnectionPointContainer, private CServiceObject {
public:
    explicit CInterfaceManagerObject(CServiceState& state) : CServiceObject(state, MbnObject::InterfaceManager) {}
    ~CInterfaceManagerObject() override;

    EMUMBN_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetInterface(LPCWSTR id, IMbnInterface** result) override;
    HRESULT STDMETHODCALLTYPE GetInterfaces(SAFEARRAY** result) override;
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

private:
    std::mutex m_mutex;
    CConnectionPointObject* m_pInterfacePoint = nullptr;
    CConnectionPointObject* m_pPinPoint = nullptr;
};

} // namespace emumbn
