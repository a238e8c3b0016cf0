#include "EmuCommand.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "EmuDetectDev.h"
#include "UniCommCodes.h"

namespace emudev {
namespace {

// Codes longer than this are refused without reading further.
constexpr size_t kMaxCodeLength = 32;

bool ReadCode(const char* text, std::string& out)
{
    if (!text)
        return false;
    const size_t length = strnlen(text, kMaxCodeLength + 1);
    if (length > kMaxCodeLength)
        return false;
    out.assign(text, length);
    return true;
}

// Common ending of the code operations: the attempts left on failure and the result code.
bool Finish(const CodeResult& result, unsigned char* attempts, int* code)
{
    if (code)
        *code = result.nError;
    if (!result.bOk && attempts)
        *attempts = static_cast<unsigned char>(result.nAttemptsLeft);
    return result.bOk;
}

} // namespace

bool CEmuCommand::IsSimReady()
{
    return m_owner.IsSimReady();
}

int CEmuCommand::GetCardType()
{
    return m_owner.CardType();
}

bool CEmuCommand::GetPinState(unsigned char* state, unsigned char* second, char* text, int* error)
{
    unsigned char s = 0;
    unsigned char attempts = 0;
    std::string label;
    int e = 0;
    const bool ok = m_owner.PinState(s, attempts, label, e);
    if (error)
        *error = e;
    if (!ok)
        return false;
    if (state)
        *state = s;
    if (second)
        *second = attempts;
    if (text)
        snprintf(text, dmp::kPinStateTextBytes, "%s", label.c_str());
    return true;
}

bool CEmuCommand::EnterSimCode(int kind, const char* code, int* result)
{
    std::string pin;
    if (!ReadCode(code, pin)) {
        if (result)
            *result = dmp::kCmeWrongCode;
        return false;
    }
    bool found = false;
    const CodeResult r = m_owner.PinOperation(0, PinOp::Verify, kind, pin, std::string(), found);
    return Finish(r, nullptr, result);
}

bool CEmuCommand::GetPortName(int kind, char* buffer, int* length)
{
    std::string name;
    if (!buffer || !m_owner.PortName(kind, name))
        return false;
    snprintf(buffer, 260, "%s", name.c_str());
    if (length)
        *length = static_cast<int>(strlen(buffer));
    return true;
}

bool CEmuCommand::ReadSimRecord(unsigned char* record, int* word)
{
    if (!record || !m_owner.SimRecord(record))
        return false;
    if (word)
        *word = 24;
    return true;
}

bool CEmuCommand::QueryPinRequest(int /*zero*/, int* value, int* error)
{
    int v = 0;
    int e = 0;
    const bool ok = m_owner.PinRequest(v, e);
    if (error)
        *error = e;
    if (ok && value)
        *value = v;
    return ok;
}

bool CEmuCommand::GetPinInfo(unsigned char kind, unsigned char* pinAttempts, unsigned char* pukAttempts,
                             int* pinEnabled, int* error)
{
    int pin = 0;
    int puk = 0;
    bool enabled = false;
    int e = 0;
    const bool ok = m_owner.PinInfo(kind, pin, puk, enabled, e);
    if (error)
        *error = e;
    if (!ok)
        return false;
    if (pinAttempts)
        *pinAttempts = static_cast<unsigned char>(pin);
    if (pukAttempts)
        *pukAttempts = static_cast<unsigned char>(puk);
    if (pinEnabled)
        *pinEnabled = enabled ? 1 : 0;
    return true;
}

bool CEmuCommand::VerifyPin(unsigned char kind, const char* pin, unsigned char* attempts, int* code)
{
    std::string text;
    if (!ReadCode(pin, text))
        return Finish(CodeResult{false, dmp::kCmeWrongCode, 0}, nullptr, code);
    bool found = false;
    return Finish(m_owner.PinOperation(0, PinOp::Verify, kind, text, std::string(), found), attempts, code);
}

bool CEmuCommand::ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code)
{
    std::string oldText;
    std::string newText;
    if (!ReadCode(oldPin, oldText) || !ReadCode(newPin, newText))
        return Finish(CodeResult{false, dmp::kCmeBadNewCode, 0}, nullptr, code);
    bool found = false;
    return Finish(m_owner.PinOperation(0, PinOp::Change, kind, oldText, newText, found), nullptr, code);
}

bool CEmuCommand::EnablePin(unsigned char kind, const char* pin, int* code)
{
    std::string text;
    if (!ReadCode(pin, text))
        return Finish(CodeResult{false, dmp::kCmeWrongCode, 0}, nullptr, code);
    bool found = false;
    return Finish(m_owner.PinOperation(0, PinOp::Enable, kind, text, std::string(), found), nullptr, code);
}

bool CEmuCommand::DisablePin(unsigned char kind, const char* pin, int* code)
{
    std::string text;
    if (!ReadCode(pin, text))
        return Finish(CodeResult{false, dmp::kCmeWrongCode, 0}, nullptr, code);
    bool found = false;
    return Finish(m_owner.PinOperation(0, PinOp::Disable, kind, text, std::string(), found), nullptr, code);
}

bool CEmuCommand::UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts,
                             int* code)
{
    std::string pukText;
    std::string newText;
    if (!ReadCode(puk, pukText) || !ReadCode(newPin, newText))
        return Finish(CodeResult{false, dmp::kCmeBadNewCode, 0}, nullptr, code);
    bool found = false;
    return Finish(m_owner.PinOperation(0, PinOp::Unblock, kind, pukText, newText, found), attempts, code);
}

bool CEmuCommand::AutoCheckSimLock(int* state, unsigned char* flag, int* error)
{
    int s = 0;
    int e = 0;
    const bool ok = m_owner.LockState(s, e);
    if (error)
        *error = e;
    if (!ok)
        return false;
    if (state)
        *state = s;
    if (flag)
        *flag = 0;
    return true;
}

bool CEmuCommand::GetSimStatus(int* status, int* error)
{
    int s = 0;
    int e = 0;
    const bool ok = m_owner.SimStatus(s, e);
    if (error)
        *error = e;
    if (ok && status)
        *status = s;
    return ok;
}

bool CEmuCommand::ImsiDetach(int* result)
{
    if (result)
        *result = 0;
    return m_owner.CurrentPort() != 0;
}

bool CEmuCommand::Restart(int* result)
{
    const bool ok = m_owner.Restart();
    if (result)
        *result = ok ? 0 : kErrNoDevice;
    return ok;
}

bool CEmuCommand::GprsDetach(int /*zero*/, int* result)
{
    if (result)
        *result = 0;
    return m_owner.CurrentPort() != 0;
}

} // namespace emudev
