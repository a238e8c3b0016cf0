// The SIM card of an emulated modem: its codes, the attempts left and
// whether the PIN is asked. A wrong PIN costs an attempt, the last wrong one
// makes the card ask for the PUK, a wrong PUK costs a PUK attempt and the
// last wrong PUK blocks the card for good. A refused operation answers with
// the +CME ERROR number a modem would give (CmeErrors.h).
#pragma once

#include <string>

#include "CmeErrors.h"
#include "UniCommCodes.h"

namespace emudev {

// What the card asks for now.
enum class CodeState { Ready, PinRequired, PukRequired, Blocked };

// The code operations, whichever way they reach the card (AT commands of
// the command object, requests of the Mobile Broadband service).
enum class PinOp { Verify, Change, Unblock, Enable, Disable };

constexpr int kMaxPinAttempts = 3;
constexpr int kMaxPukAttempts = 10;

// One code with its unblocking key (PIN1 with PUK1, PIN2 with PUK2).
struct CodeLock {
    std::string strCode;
    std::string strPuk;
    int nAttempts = kMaxPinAttempts;
    int nPukAttempts = kMaxPukAttempts;
};

struct CodeResult {
    bool bOk = false;
    int nError = dmp::kResultNone; // a +CME ERROR number when refused
    int nAttemptsLeft = 0;         // of the code that was tried (PIN or PUK)
};

// What a card is made with. Status 0 or absent: no card in the modem.
struct SimCardConfig {
    int nSimStatus = dmp::kSimStatusPresent;
    bool bPinEnabled = false;
    std::string strPin = "1234";
    std::string strPuk = "12345678";
    std::string strPin2 = "5678";
    std::string strPuk2 = "87654321";
    int nPinAttempts = kMaxPinAttempts;
    int nPukAttempts = kMaxPukAttempts;
    int nPin2Attempts = kMaxPinAttempts;
    int nPuk2Attempts = kMaxPukAttempts;
};

class CSimCard {
public:
    explicit CSimCard(const SimCardConfig& config);

    bool IsPresent() const { return m_bPresent; }
    void Remove() { m_bPresent = false; }
    void Insert() { m_bPresent = true; }
    int Status() const { return m_bPresent ? m_nStatus : dmp::kSimStatusAbsent; }

    // The card is powered again (activation, restart): an enabled PIN is asked anew.
    void PowerOn() { m_bVerified = false; }

    CodeState State() const;
    bool IsPinEnabled() const { return m_bPinEnabled; }
    const CodeLock& Lock(int kind) const { return kind == 1 ? m_pin2 : m_pin1; }

    // kind 0: the PIN, 1: the PIN2.
    CodeResult Verify(int kind, const std::string& code);
    CodeResult Unblock(int kind, const std::string& puk, const std::string& newCode);
    CodeResult Change(int kind, const std::string& oldCode, const std::string& newCode);
    CodeResult SetPinEnabled(const std::string& code, bool enabled);
    // One operation: first is the PIN, the old PIN or the PUK, second the
    // new PIN where the operation takes one. Only the PIN (kind 0) can be
    // switched on or off.
    CodeResult Apply(PinOp op, int kind, const std::string& first, const std::string& second);

private:
    static bool IsValidCode(const std::string& code);
    // A try of the code; a wrong one costs an attempt.
    static CodeResult TryCode(CodeLock& lock, const std::string& code);
    CodeResult Refusal() const;

    bool m_bPresent;
    int m_nStatus;
    bool m_bPinEnabled;
    bool m_bVerified = false;
    CodeLock m_pin1;
    CodeLock m_pin2;
};

} // namespace emudev
