#include "MmCommandObject.h"

#include <cstdio>
#include <cstring>

#include "CmeErrors.h"
#include "MmErrors.h"
#include "UniCommCodes.h"

namespace mmdev {
namespace {

template <typename T>
void Put(T* target, T value)
{
    if (target)
        *target = value;
}

// A code that may go to the daemon: 4 to 8 digits (a PUK 8); the text may
// be null or unterminated past 9 characters.
bool IsCode(const char* text, size_t shortest, size_t longest)
{
    if (!text)
        return false;
    const size_t length = strnlen(text, longest + 1);
    if (length < shortest || length > longest)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

bool IsPin(const char* text)
{
    return IsCode(text, 4, 8);
}

bool IsPuk(const char* text)
{
    return IsCode(text, 8, 8);
}

} // namespace

#define MM_GUARD_BEGIN try {
#define MM_GUARD_END(onFailure)                                                                                        \
    }                                                                                                                  \
    catch (...)                                                                                                        \
    {                                                                                                                  \
        onFailure;                                                                                                     \
    }

MmCodeAnswer CodeAnswerOf(const MmCallResult& result, const ModemSnapshot& before, int kind, bool puk)
{
    MmCodeAnswer answer;
    if (result.bOk) {
        answer.bOk = true;
        return answer;
    }
    const MmErrorEntry entry = MmErrorFor(result.strError);
    answer.nCode = entry.nCode;
    switch (entry.attempts) {
    case MmAttempts::Zero:
        answer.nAttempts = 0;
        break;
    case MmAttempts::Code:
        if (result.bHaveAfter) {
            answer.nAttempts = AttemptsOf(result.after, kind, puk);
        } else {
            // Not read again: one less than before.
            const int left = AttemptsOf(before, kind, puk);
            answer.nAttempts = left > 0 ? left - 1 : 0;
        }
        break;
    case MmAttempts::None:
        answer.nAttempts = AttemptsOf(result.bHaveAfter ? result.after : before, kind, puk);
        break;
    }
    return answer;
}

bool CMmCommandObject::Modem(ModemSnapshot& modem, int& error)
{
    const CurrentModem current = m_source.Current();
    if (current.bPresent) {
        modem = current.modem;
        return true;
    }
    error = current.bReprobing ? dmp::kErrSimBusy : dmp::kErrNoDevice;
    return false;
}

MmCodeAnswer CMmCommandObject::Code(CodeOp op, int kind, const char* first, const char* second)
{
    ModemSnapshot modem;
    int error = 0;
    if (!Modem(modem, error))
        return MmCodeAnswer{false, error == dmp::kErrSimBusy ? dmp::kCmeSimBusy : dmp::kErrNoDevice, -1};
    const bool puk = op == CodeOp::Unblock;
    const int kept = kind == 0 || kind == 1 ? AttemptsOf(modem, kind, puk) : 0;
    // Codes that no card would take are refused here, as the AT module does.
    if (puk ? !IsPuk(first) : !IsPin(first))
        return MmCodeAnswer{false, dmp::kCmeWrongCode, kept};
    if ((op == CodeOp::Unblock || op == CodeOp::Change) && !IsPin(second))
        return MmCodeAnswer{false, dmp::kCmeBadNewCode, kept};
    SimCall call = SimCall::SendPin;
    int refusal = 0;
    if (!SimCallFor(modem, op, kind, call, refusal))
        return MmCodeAnswer{false, refusal, kept};
    const MmCallResult result = m_source.Sim(call, first, second ? second : "");
    return CodeAnswerOf(result, modem, kind, puk);
}

bool CMmCommandObject::IsSimReady()
{
    MM_GUARD_BEGIN
    ModemSnapshot modem;
    int error = 0;
    return Modem(modem, error) && IsSimReadyOf(modem);
    MM_GUARD_END(return false)
}

int CMmCommandObject::GetCardType()
{
    MM_GUARD_BEGIN
    ModemSnapshot modem;
    int error = 0;
    return Modem(modem, error) ? CardTypeOf(modem) : dmp::kCardTypeUndecided;
    MM_GUARD_END(return dmp::kCardTypeUndecided)
}

bool CMmCommandObject::GetPinState(unsigned char* state, unsigned char* second, char* text, int* error)
{
    MM_GUARD_BEGIN
    ModemSnapshot modem;
    int e = 0;
    if (!Modem(modem, e)) {
        Put(error, e);
        return false;
    }
    unsigned char s = 0;
    unsigned char attempts = 0;
    std::string label;
    const bool ok = PinStateOf(modem, s, attempts, label, e);
    Put(error, e);
    if (!ok)
        return false;
    Put(state, s);
    Put(second, attempts);
    if (text)
        snprintf(text, dmp::kPinStateTextBytes, "%s", label.c_str());
    return true;
    MM_GUARD_END(Put(error, dmp::kErrNoDevice); return false)
}

bool CMmCommandObject::EnterSimCode(int kind, const char* code, int* result)
{
    MM_GUARD_BEGIN
    const MmCodeAnswer answer = Code(CodeOp::Verify, kind, code, nullptr);
    Put(result, answer.nCode);
    return answer.bOk;
    MM_GUARD_END(Put(result, dmp::kErrNoDevice); return false)
}

bool CMmCommandObject::GetPortName(int kind, char* buffer, int* length)
{
    MM_GUARD_BEGIN
    ModemSnapshot modem;
    int error = 0;
    if (!buffer || kind != 3 || !Modem(modem, error) || modem.strPrimaryPort.empty())
        return false;
    snprintf(buffer, 260, "%s%s", modem.strPrimaryPort[0] == '/' ? "" : "/dev/", modem.strPrimaryPort.c_str());
    Put(length, static_cast<int>(strlen(buffer)));
    return true;
    MM_GUARD_END(return false)
}

bool CMmCommandObject::ReadSimRecord(unsigned char* record, int* word)
{
    MM_GUARD_BEGIN
    ModemSnapshot modem;
    int error = 0;
    int status = 0;
    if (!record || !Modem(modem, error) || !SimStatusOf(modem, status, error) || status == dmp::kSimStatusAbsent)
        return false;
    // "SR", the SIM status and the card type, as the AT module writes it.
    memset(record, 0, 24);
    record[0] = 'S';
    record[1] = 'R';
    record[2] = static_cast<unsigned char>(status);
    record[3] = static_cast<unsigned char>(CardTypeOf(modem));
    Put(word, 24);
    return true;
    MM_GUARD_END(return false)
}

bool CMmCommandObject::QueryPinRequest(int /*zero*/, int* value, int* error)
{
    MM_GUARD_BEGIN
    ModemSnapshot modem;
    int e = 0;
    if (!Modem(modem, e)) {
        Put(error, e);
        return false;
    }
    int v = 0;
    const bool ok = PinRequestOf(modem, v, e);
    Put(error, ok ? 0 : e);
    if (ok)
        Put(value, v);
    return ok;
    MM_GUARD_END(Put(error, dmp::kErrNoDevice); return false)
}

bool CMmCommandObject::GetPinInfo(unsigned char kind, unsigned char* pinAttempts, unsigned char* pukAttempts,
                                  int* pinEnabled, int* error)
{
    MM_GUARD_BEGIN
    const CurrentModem current = m_source.Current();
    if (!current.bPresent) {
        Put(error, current.bReprobing ? dmp::kErrSimBusy : dmp::kErrNoDevice);
        return false;
    }
    int e = 0;
    int pin = 0;
    int puk = 0;
    bool enabled = false;
    const bool ok = PinInfoOf(current.modem, current.nPinEnabled, kind, pin, puk, enabled, e);
    Put(error, e);
    if (!ok)
        return false;
    Put(pinAttempts, static_cast<unsigned char>(pin));
    Put(pukAttempts, static_cast<unsigned char>(puk));
    Put(pinEnabled, enabled ? 1 : 0);
    return true;
    MM_GUARD_END(Put(error, dmp::kErrNoDevice); return false)
}

bool CMmCommandObject::VerifyPin(unsigned char kind, const char* pin, unsigned char* attempts, int* code)
{
    MM_GUARD_BEGIN
    const MmCodeAnswer answer = Code(CodeOp::Verify, kind, pin, nullptr);
    Put(code, answer.nCode);
    if (!answer.bOk && answer.nAttempts >= 0)
        Put(attempts, static_cast<unsigned char>(answer.nAttempts));
    return answer.bOk;
    MM_GUARD_END(Put(code, dmp::kErrNoDevice); return false)
}

bool CMmCommandObject::ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code)
{
    MM_GUARD_BEGIN
    const MmCodeAnswer answer = Code(CodeOp::Change, kind, oldPin, newPin);
    Put(code, answer.nCode);
    return answer.bOk;
    MM_GUARD_END(Put(code, dmp::kErrNoDevice); return false)
}

bool CMmCommandObject::EnablePin(unsigned char kind, const char* pin, int* code)
{
    MM_GUARD_BEGIN
    const MmCodeAnswer answer = Code(CodeOp::Enable, kind, pin, nullptr);
    Put(code, answer.nCode);
    return answer.bOk;
    MM_GUARD_END(Put(code, dmp::kErrNoDevice); return false)
}

bool CMmCommandObject::DisablePin(unsigned char kind, const char* pin, int* code)
{
    MM_GUARD_BEGIN
    const MmCodeAnswer answer = Code(CodeOp::Disable, kind, pin, nullptr);
    Put(code, answer.nCode);
    return answer.bOk;
    MM_GUARD_END(Put(code, dmp::kErrNoDevice); return false)
}

bool CMmCommandObject::UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts,
                                  int* code)
{
    MM_GUARD_BEGIN
    const MmCodeAnswer answer = Code(CodeOp::Unblock, kind, puk, newPin);
    Put(code, answer.nCode);
    if (!answer.bOk && answer.nAttempts >= 0)
        Put(attempts, static_cast<unsigned char>(answer.nAttempts));
    return answer.bOk;
    MM_GUARD_END(Put(code, dmp::kErrNoDevice); return false)
}

bool CMmCommandObject::AutoCheckSimLock(int* state, unsigned char* flag, int* error)
{
    MM_GUARD_BEGIN
    ModemSnapshot modem;
    int e = 0;
    if (!Modem(modem, e)) {
        Put(error, e);
        return false;
    }
    int s = 0;
    const bool ok = LockStateOf(modem, s, e);
    Put(error, e);
    if (!ok)
        return false;
    Put(state, s);
    Put(flag, static_cast<unsigned char>(0));
    return true;
    MM_GUARD_END(Put(error, dmp::kErrNoDevice); return false)
}

bool CMmCommandObject::GetSimStatus(int* status, int* error)
{
    MM_GUARD_BEGIN
    ModemSnapshot modem;
    int e = 0;
    if (!Modem(modem, e)) {
        // Not there (yet): asked again soon, as the AT module answers.
        Put(error, e == dmp::kErrSimBusy ? dmp::kErrSimBusy : dmp::kErrBusy);
        return false;
    }
    int s = 0;
    const bool ok = SimStatusOf(modem, s, e);
    Put(error, e);
    if (ok)
        Put(status, s);
    return ok;
    MM_GUARD_END(Put(error, dmp::kErrBusy); return false)
}

bool CMmCommandObject::ImsiDetach(int* result)
{
    MM_GUARD_BEGIN
    const bool ok = m_source.ModemOp(ModemCall::PowerLow).bOk;
    Put(result, ok ? 0 : dmp::kErrNoDevice);
    return ok;
    MM_GUARD_END(Put(result, dmp::kErrNoDevice); return false)
}

bool CMmCommandObject::Restart(int* result)
{
    MM_GUARD_BEGIN
    const bool ok = m_source.ModemOp(ModemCall::Reset).bOk;
    Put(result, ok ? 0 : dmp::kErrNoDevice);
    return ok;
    MM_GUARD_END(Put(result, dmp::kErrNoDevice); return false)
}

bool CMmCommandObject::GprsDetach(int /*zero*/, int* result)
{
    // The daemon's packet service is not detached on its own (it belongs to
    // its connection management): a defined refusal.
    Put(result, dmp::kCmeNotSupported);
    return false;
}

} // namespace mmdev
