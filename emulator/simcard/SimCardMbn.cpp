#include "SimCardMbn.h"

namespace emudev {
namespace {

constexpr HRESULT kHrWrongCode = HRESULT_FROM_WIN32(86); // ERROR_INVALID_PASSWORD

// What the card asks for after the request, for the completion record.
MBN_PIN_STATE PinStateOf(const CSimCard& card, int kind)
{
    if (kind == 1)
        return card.Lock(1).nAttempts > 0 ? MBN_PIN_STATE_NONE : MBN_PIN_STATE_UNBLOCK;
    switch (card.State()) {
    case CodeState::PinRequired:
        return MBN_PIN_STATE_ENTER;
    case CodeState::PukRequired:
    case CodeState::Blocked:
        return MBN_PIN_STATE_UNBLOCK;
    case CodeState::Ready:
        break;
    }
    return MBN_PIN_STATE_NONE;
}

} // namespace

int KindOfMbnPinType(int pinType)
{
    return pinType == MBN_PIN_TYPE_PIN1 ? 0 : pinType == MBN_PIN_TYPE_PIN2 ? 1 : -1;
}

HRESULT MbnStatusOf(const CodeResult& result)
{
    if (result.bOk)
        return S_OK;
    switch (result.nError) {
    case dmp::kCmeWrongCode:
    case dmp::kCmePukRequired:
    case dmp::kCmeSimBlocked:
        return kHrWrongCode;
    default:
        return E_FAIL;
    }
}

MbnCardAnswer AnswerMbnRequest(CSimCard& card, PinOp op, int pinType, const std::string& code,
                               const std::string& newCode)
{
    MbnCardAnswer answer;
    const int kind = KindOfMbnPinType(pinType);
    const CodeResult result =
        kind < 0 ? CodeResult{false, dmp::kCmeBadParameters, 0} : card.Apply(op, kind, code, newCode);
    answer.hrStatus = MbnStatusOf(result);
    answer.nAttemptsRemaining = static_cast<ULONG>(result.nAttemptsLeft);
    answer.pinState = kind < 0 ? MBN_PIN_STATE_NONE : PinStateOf(card, kind);
    return answer;
}

} // namespace emudev
