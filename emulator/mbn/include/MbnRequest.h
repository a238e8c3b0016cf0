// A PIN request as the Mobile Broadband service receives it, and the answer
// a request hook may give instead of the service's own. Plain types, so
// that the emulated operating system's public header can name them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace emumbn {

enum class PinOperation { Enable, Disable, Enter, Change, Unblock };

struct PinRequest {
    std::wstring interfaceId;
    PinOperation operation = PinOperation::Enter;
    int pinType = 0; // MBN_PIN_TYPE (2 PIN1, 3 PIN2)
    std::wstring code;
    std::wstring newCode;
    uint32_t requestId = 0;
};

struct PinCompletion {
    int32_t status = 0; // HRESULT delivered to the sink
    uint32_t attemptsRemaining = 0;
};

// Called on the service thread for every accepted request, before the
// service works out its completion. The hook may change the service (for
// example remove interfaces). Returning a completion overrides the
// service's answer; returning nothing lets the service answer.
using PinRequestHook = std::function<std::optional<PinCompletion>(const PinRequest&)>;

} // namespace emumbn
