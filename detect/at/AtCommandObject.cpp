#include "AtCommandObject.h"

#include <cstdio>
#include <cstring>

#include "UniCommCodes.h"

namespace atdev {
namespace {

// Leaves a null target alone, which makes the outputs written through it optional. T is deduced
// from both arguments, so a value must have exactly the target's type, hence the casts to unsigned
// char at the callers.
template <typename T>
void Put(T* target, T value)
{
    if (target)
        *target = value;
}

// The ending of the code operations: the result code, and the attempts left on failure.
bool Finish(const CodeAnswer& answer, unsigned char* attempts, int* code)
{
    Put(code, answer.nError);
    // On success the caller's count is left as it was, so it means something only after a false
    // return.
    if (!answer.bOk)
        Put(attempts, static_cast<unsigned char>(answer.nAttemptsLeft));
    return answer.bOk;
}

} // namespace

// Every operation is reached from the plug-in: none lets an exception out.
#define AT_GUARD_BEGIN try {
// Closes the try block that AT_GUARD_BEGIN opens, so the two must be used as a pair in one
// function. onFailure must end in a return, or control would run off the end of a function that
// returns a value.
#define AT_GUARD_END(onFailure)                                                                                        \
    }                                                                                                                  \
    catch (...)                                                                                                        \
    {                                                                                                                  \
        onFailure;                                                                                                     \
    }

bool CAtCommandObject::IsSimReady()
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    return session && session->Sim().IsSimReady();
    AT_GUARD_END(return false)
}

int CAtCommandObject::GetCardType()
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    return session ? session->CardType() : dmp::kCardTypeUndecided;
    AT_GUARD_END(return dmp::kCardTypeUndecided)
}

bool CAtCommandObject::GetPinState(unsigned char* state, unsigned char* second, char* text, int* error)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    if (!session) {
        Put(error, dmp::kErrNoDevice);
        return false;
    }
    unsigned char s = 0;
    unsigned char attempts = 0;
    std::string label;
    int e = 0;
    const bool ok = session->Sim().PinState(s, attempts, label, e);
    Put(error, e);
    if (!ok)
        return false;
    Put(state, s);
    Put(second, attempts);
    if (text)
        snprintf(text, dmp::kPinStateTextBytes, "%s", label.c_str());
    return true;
    AT_GUARD_END(Put(error, dmp::kErrNoDevice); return false)
}

bool CAtCommandObject::EnterSimCode(int kind, const char* code, int* result)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    if (!session) {
        Put(result, dmp::kErrNoDevice);
        return false;
    }
    return Finish(session->Sim().Verify(kind, code), nullptr, result);
    AT_GUARD_END(Put(result, dmp::kErrNoDevice); return false)
}

// Only kind 3 has an answer, and any other value fails like a missing session. length is optional
// but buffer is not.
bool CAtCommandObject::GetPortName(int kind, char* buffer, int* length)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    if (!session || !buffer || kind != 3)
        return false;
    // buffer must hold 260 bytes. The length is measured after the copy, so for a path that was
    // cut it tells what is really in the buffer, without the ending zero.
    snprintf(buffer, 260, "%s", session->PortPath().c_str());
    Put(length, static_cast<int>(strlen(buffer)));
    return true;
    AT_GUARD_END(return false)
}

bool CAtCommandObject::ReadSimRecord(unsigned char* record, int* word)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    if (!session || !record)
        return false;
    int status = 0;
    int error = 0;
    if (!session->Sim().SimStatus(status, error) || status == dmp::kSimStatusAbsent)
        return false;
    // "SR", the SIM status, the card type and the IMSI (when the card tells it).
    memset(record, 0, 24);
    record[0] = 'S';
    record[1] = 'R';
    record[2] = static_cast<unsigned char>(status);
    record[3] = static_cast<unsigned char>(session->CardType());
    std::string imsi;
    if (session->Sim().Imsi(imsi))
        memcpy(record + 4, imsi.data(), imsi.size() < 19 ? imsi.size() : 19);
    Put(word, 24);
    return true;
    AT_GUARD_END(return false)
}

bool CAtCommandObject::QueryPinRequest(int /*zero*/, int* value, int* error)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    if (!session) {
        Put(error, dmp::kErrNoDevice);
        return false;
    }
    int v = 0;
    int e = 0;
    const bool ok = session->Sim().PinRequest(v, e);
    Put(error, ok ? 0 : e);
    if (ok)
        Put(value, v);
    return ok;
    AT_GUARD_END(Put(error, dmp::kErrNoDevice); return false)
}

bool CAtCommandObject::GetPinInfo(unsigned char kind, unsigned char* pinAttempts, unsigned char* pukAttempts,
                                  int* pinEnabled, int* error)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    if (!session) {
        Put(error, dmp::kErrNoDevice);
        return false;
    }
    int pin = 0;
    int puk = 0;
    bool enabled = false;
    int e = 0;
    const bool ok = session->Sim().PinInfo(kind, pin, puk, enabled, e);
    Put(error, e);
    if (!ok)
        return false;
    Put(pinAttempts, static_cast<unsigned char>(pin));
    Put(pukAttempts, static_cast<unsigned char>(puk));
    Put(pinEnabled, enabled ? 1 : 0);
    return true;
    AT_GUARD_END(Put(error, dmp::kErrNoDevice); return false)
}

bool CAtCommandObject::VerifyPin(unsigned char kind, const char* pin, unsigned char* attempts, int* code)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    if (!session)
        return Finish(CodeAnswer{false, dmp::kErrNoDevice, 0}, nullptr, code);
    return Finish(session->Sim().Verify(kind, pin), attempts, code);
    AT_GUARD_END(Put(code, dmp::kErrNoDevice); return false)
}

bool CAtCommandObject::ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    if (!session)
        return Finish(CodeAnswer{false, dmp::kErrNoDevice, 0}, nullptr, code);
    return Finish(session->Sim().Change(kind, oldPin, newPin), nullptr, code);
    AT_GUARD_END(Put(code, dmp::kErrNoDevice); return false)
}

bool CAtCommandObject::EnablePin(unsigned char kind, const char* pin, int* code)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    if (!session)
        return Finish(CodeAnswer{false, dmp::kErrNoDevice, 0}, nullptr, code);
    return Finish(session->Sim().SetPinEnabled(kind, pin, true), nullptr, code);
    AT_GUARD_END(Put(code, dmp::kErrNoDevice); return false)
}

bool CAtCommandObject::DisablePin(unsigned char kind, const char* pin, int* code)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    if (!session)
        return Finish(CodeAnswer{false, dmp::kErrNoDevice, 0}, nullptr, code);
    return Finish(session->Sim().SetPinEnabled(kind, pin, false), nullptr, code);
    AT_GUARD_END(Put(code, dmp::kErrNoDevice); return false)
}

bool CAtCommandObject::UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts,
                                  int* code)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    if (!session)
        return Finish(CodeAnswer{false, dmp::kErrNoDevice, 0}, nullptr, code);
    return Finish(session->Sim().Unblock(kind, puk, newPin), attempts, code);
    AT_GUARD_END(Put(code, dmp::kErrNoDevice); return false)
}

bool CAtCommandObject::AutoCheckSimLock(int* state, unsigned char* flag, int* error)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    if (!session) {
        Put(error, dmp::kErrNoDevice);
        return false;
    }
    int s = 0;
    int e = 0;
    const bool ok = session->Sim().LockState(s, e);
    Put(error, e);
    if (!ok)
        return false;
    Put(state, s);
    Put(flag, static_cast<unsigned char>(0));
    return true;
    AT_GUARD_END(Put(error, dmp::kErrNoDevice); return false)
}

bool CAtCommandObject::GetSimStatus(int* status, int* error)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    if (!session) {
        Put(error, dmp::kErrBusy);
        return false;
    }
    int s = 0;
    int e = 0;
    const bool ok = session->Sim().SimStatus(s, e);
    Put(error, e);
    if (ok)
        Put(status, s);
    return ok;
    AT_GUARD_END(Put(error, dmp::kErrBusy); return false)
}

bool CAtCommandObject::ImsiDetach(int* result)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    const bool ok = session && session->Sim().Offline();
    Put(result, ok ? 0 : dmp::kErrNoDevice);
    return ok;
    AT_GUARD_END(Put(result, dmp::kErrNoDevice); return false)
}

bool CAtCommandObject::Restart(int* result)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    const bool ok = session && session->Sim().Restart();
    Put(result, ok ? 0 : dmp::kErrNoDevice);
    return ok;
    AT_GUARD_END(Put(result, dmp::kErrNoDevice); return false)
}

bool CAtCommandObject::GprsDetach(int /*zero*/, int* result)
{
    AT_GUARD_BEGIN
    const std::shared_ptr<CAtSession> session = m_source.CurrentSession();
    const bool ok = session && session->Sim().GprsDetach();
    Put(result, ok ? 0 : dmp::kErrNoDevice);
    return ok;
    AT_GUARD_END(Put(result, dmp::kErrNoDevice); return false)
}

} // namespace atdev
