#include "PinManagerObject.h"

#include "PinObject.h"

namespace emumbn {

HRESULT CPinManagerObject::GetPin(MBN_PIN_TYPE type, IMbnPin** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = nullptr;
    if (type != MBN_PIN_TYPE_PIN1 && type != MBN_PIN_TYPE_PIN2)
        return E_INVALIDARG;
    const HRESULT hr = m_state.PinObjectResult(m_strId);
    if (hr != S_OK)
        return hr;
    *pin = new CPinObject(m_state, m_strId, type);
    return S_OK;
}

} // namespace emumbn
