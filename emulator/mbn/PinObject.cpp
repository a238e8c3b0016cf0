#include "PinObject.h"

namespace emumbn {
namespace {

bool TakesNewCode(PinOperation operation)
{
    return operation == PinOperation::Change || operation == PinOperation::Unblock;
}

std::optional<std::wstring> TextOf(LPCWSTR text)
{
    return text ? std::optional<std::wstring>(text) : std::nullopt;
}

} // namespace

HRESULT CPinObject::get_PinType(MBN_PIN_TYPE* type)
{
    if (!type)
        return E_POINTER;
    *type = m_type;
    return S_OK;
}

HRESULT CPinObject::get_PinFormat(MBN_PIN_FORMAT* format)
{
    if (!format)
        return E_POINTER;
    *format = MBN_PIN_FORMAT_NUMERIC;
    return S_OK;
}

HRESULT CPinObject::get_PinLengthMin(ULONG* length)
{
    if (!length)
        return E_POINTER;
    *length = 4;
    return S_OK;
}

HRESULT CPinObject::get_PinLengthMax(ULONG* length)
{
    if (!length)
        return E_POINTER;
    *length = 8;
    return S_OK;
}

HRESULT CPinObject::get_PinMode(MBN_PIN_MODE* mode)
{
    if (!mode)
        return E_POINTER;
    bool enabled = false;
    if (!m_state.ReadCard(m_strId, [&](const emudev::CSimCard& card) { enabled = card.IsPinEnabled(); }))
        return kNotFound;
    *mode = enabled ? MBN_PIN_MODE_ENABLED : MBN_PIN_MODE_DISABLED;
    return S_OK;
}

HRESULT CPinObject::Request(PinOperation operation, LPCWSTR code, LPCWSTR newCode, ULONG* requestId)
{
    m_state.Record(MbnRequestRecord{operation, m_type, TextOf(code), TextOf(newCode), m_strId});
    if (!requestId)
        return E_POINTER;
    if (!code || (TakesNewCode(operation) && !newCode))
        return E_INVALIDARG;
    PinRequest request{m_strId, operation, m_type, code, newCode ? newCode : L"", 0};
    const HRESULT refusal = m_state.Accept(request);
    if (refusal != S_OK)
        return refusal;
    *requestId = request.requestId;
    AddRef(); // held by the task
    try {
        m_state.Host().Post([this, request] { m_state.Complete(this, request); });
    } catch (...) {
        Release(); // no task holds it (no memory for the task)
        throw;
    }
    return S_OK;
}

} // namespace emumbn
