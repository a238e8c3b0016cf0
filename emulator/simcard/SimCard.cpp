#include "SimCard.h"

namespace emudev {

CSimCard::CSimCard(const SimCardConfig& config)
    : m_bPresent(config.nSimStatus != 0 && config.nSimStatus != dmp::kSimStatusAbsent),
      m_nStatus(m_bPresent ? config.nSimStatus : dmp::kSimStatusPresent), m_bPinEnabled(config.bPinEnabled)
{
    m_pin1.strCode = config.strPin;
    m_pin1.strPuk = config.strPuk;
    m_pin1.nAttempts = config.nPinAttempts;
    m_pin1.nPukAttempts = config.nPukAttempts;
    m_pin2.strCode = config.strPin2;
    m_pin2.strPuk = config.strPuk2;
    m_pin2.nAttempts = config.nPin2Attempts;
    m_pin2.nPukAttempts = config.nPuk2Attempts;
}

CodeState CSimCard::State() const
{
    if (m_pin1.nPukAttempts <= 0)
        return CodeState::Blocked;
    if (m_pin1.nAttempts <= 0)
        return CodeState::PukRequired;
    if (m_bPinEnabled && !m_bVerified)
        return CodeState::PinRequired;
    return CodeState::Ready;
}

bool CSimCard::IsValidCode(const std::string& code)
{
    if (code.size() < 4 || code.size() > 8)
        return false;
    for (char c : code) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

CodeResult CSimCard::TryCode(CodeLock& lock, const std::string& code)
{
    CodeResult result;
    if (code == lock.strCode) {
        lock.nAttempts = kMaxPinAttempts;
        result.bOk = true;
        result.nAttemptsLeft = lock.nAttempts;
        return result;
    }
    if (lock.nAttempts > 0)
        --lock.nAttempts;
    result.nError = lock.nAttempts > 0 ? dmp::kCmeWrongCode : dmp::kCmePukRequired;
    result.nAttemptsLeft = lock.nAttempts;
    return result;
}

CodeResult CSimCard::Refusal() const
{
    CodeResult result;
    switch (State()) {
    case CodeState::Blocked:
        result.nError = dmp::kCmeSimBlocked;
        break;
    case CodeState::PukRequired:
        result.nError = dmp::kCmePukRequired;
        result.nAttemptsLeft = m_pin1.nPukAttempts;
        break;
    case CodeState::PinRequired:
        result.nError = dmp::kCmePinRequired;
        result.nAttemptsLeft = m_pin1.nAttempts;
        break;
    case CodeState::Ready:
        result.nError = dmp::kCmeNotAllowed;
        break;
    }
    return result;
}

CodeResult CSimCard::Verify(int kind, const std::string& code)
{
    CodeResult result;
    if (!m_bPresent) {
        result.nError = dmp::kCmeNoSim;
        return result;
    }
    if (kind == 1) {
        if (m_pin2.nAttempts <= 0) {
            result.nError = dmp::kCmePukRequired;
            return result;
        }
        return TryCode(m_pin2, code);
    }
    if (kind != 0) {
        result.nError = dmp::kCmeBadParameters;
        return result;
    }
    if (State() != CodeState::PinRequired)
        return Refusal();
    result = TryCode(m_pin1, code);
    if (result.bOk)
        m_bVerified = true;
    return result;
}

CodeResult CSimCard::Unblock(int kind, const std::string& puk, const std::string& newCode)
{
    CodeResult result;
    if (!m_bPresent) {
        result.nError = dmp::kCmeNoSim;
        return result;
    }
    if (kind != 0 && kind != 1) {
        result.nError = dmp::kCmeBadParameters;
        return result;
    }
    CodeLock& lock = kind == 1 ? m_pin2 : m_pin1;
    if (lock.nPukAttempts <= 0) {
        result.nError = dmp::kCmeSimBlocked;
        return result;
    }
    if (lock.nAttempts > 0) {
        result.nError = dmp::kCmeNotAllowed; // the PUK is not asked
        return result;
    }
    if (!IsValidCode(newCode)) {
        result.nError = dmp::kCmeBadNewCode;
        result.nAttemptsLeft = lock.nPukAttempts;
        return result;
    }
    if (puk == lock.strPuk) {
        lock.strCode = newCode;
        lock.nAttempts = kMaxPinAttempts;
        lock.nPukAttempts = kMaxPukAttempts;
        if (kind == 0)
            m_bVerified = true;
        result.bOk = true;
        result.nAttemptsLeft = lock.nAttempts;
        return result;
    }
    --lock.nPukAttempts;
    result.nError = lock.nPukAttempts > 0 ? dmp::kCmeWrongCode : dmp::kCmeSimBlocked;
    result.nAttemptsLeft = lock.nPukAttempts;
    return result;
}

CodeResult CSimCard::Change(int kind, const std::string& oldCode, const std::string& newCode)
{
    CodeResult result;
    if (!m_bPresent) {
        result.nError = dmp::kCmeNoSim;
        return result;
    }
    if (kind != 0 && kind != 1) {
        result.nError = dmp::kCmeBadParameters;
        return result;
    }
    if (kind == 0) {
        if (State() != CodeState::Ready)
            return Refusal();
        if (!m_bPinEnabled) {
            result.nError = dmp::kCmeNotAllowed; // a disabled PIN cannot be changed
            return result;
        }
    } else if (m_pin2.nAttempts <= 0) {
        result.nError = dmp::kCmePukRequired;
        return result;
    }
    if (!IsValidCode(newCode)) {
        result.nError = dmp::kCmeBadNewCode;
        return result;
    }
    CodeLock& lock = kind == 1 ? m_pin2 : m_pin1;
    result = TryCode(lock, oldCode);
    if (result.bOk)
        lock.strCode = newCode;
    return result;
}

CodeResult CSimCard::SetPinEnabled(const std::string& code, bool enabled)
{
    CodeResult result;
    if (!m_bPresent) {
        result.nError = dmp::kCmeNoSim;
        return result;
    }
    if (State() != CodeState::Ready)
        return Refusal();
    result = TryCode(m_pin1, code);
    if (result.bOk) {
        m_bPinEnabled = enabled;
        m_bVerified = true;
    }
    return result;
}

CodeResult CSimCard::Apply(PinOp op, int kind, const std::string& first, const std::string& second)
{
    switch (op) {
    case PinOp::Verify:
        return Verify(kind, first);
    case PinOp::Change:
        return Change(kind, first, second);
    case PinOp::Unblock:
        return Unblock(kind, first, second);
    case PinOp::Enable:
    case PinOp::Disable:
        if (kind != 0)
            return CodeResult{false, dmp::kCmeBadParameters, 0};
        return SetPinEnabled(first, op == PinOp::Enable);
    }
    return CodeResult{false, dmp::kCmeBadParameters, 0};
}

} // namespace emudev
