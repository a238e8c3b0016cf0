// How a SIM card answers a request of the Mobile Broadband service: the
// status the request completes with, the attempts left and the PIN state
// of the completion record. The emulated service, the Windows test double
// of the service and the detection module's answers to the emulated
// service all go through here, so a WWAN modem's card behaves as the same
// card does over AT commands.
#pragma once

#include <string>

#include "MbnApi.h"
#include "SimCard.h"

namespace emudev {

struct MbnCardAnswer {
    HRESULT hrStatus = E_FAIL;
    ULONG nAttemptsRemaining = 0;
    MBN_PIN_STATE pinState = MBN_PIN_STATE_NONE;
};

// The card's code kind of an API PIN type: PIN1 0, PIN2 1, any other -1.
int KindOfMbnPinType(int pinType);

// The status of a completed request: S_OK, a wrong code
// (ERROR_INVALID_PASSWORD) or a refusal (E_FAIL).
HRESULT MbnStatusOf(const CodeResult& result);

// Carries the request out on the card.
MbnCardAnswer AnswerMbnRequest(CSimCard& card, PinOp op, int pinType, const std::string& code,
                               const std::string& newCode);

} // namespace emudev
