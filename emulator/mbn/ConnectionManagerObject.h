// The connection manager: lists and hands out the present interfaces'
// connections.
#pragma once

#include "ServiceObject.h"

namespace emumbn {

class CConnectionManagerObject : public IMbnConnectionManager, private CServiceObject {
public:
    explicit CConnectionManagerObject(CServiceState& state) : CServiceObject(state, MbnObject::ConnectionManager) {}

    EMUMBN_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        return QueryOne(static_cast<IMbnConnectionManager*>(this), riid, IID_IMbnConnectionManager, object);
    }
    HRESULT STDMETHODCALLTYPE GetConnection(LPCWSTR id, IMbnConnection** connection) override;
    HRESULT STDMETHODCALLTYPE GetConnections(SAFEARRAY** result) override;
};

} // namespace emumbn
