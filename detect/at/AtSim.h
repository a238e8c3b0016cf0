// The SIM operations of one modem on its AT channel, answered in the command
// object's numbers (UniCommCodes.h) with the modem's +CME ERROR numbers for
// refused codes. Where the modem has no +CPINR the attempts left are counted
// here: the full counts at the start, one less for each wrong code, none left
// when the modem asks for the PUK (or reports the card blocked), full again
// after a code is accepted.
//
// What cannot change while the SIM's state stays the same is asked once: the
// attempts left (one AT+CPINR for all codes), whether the PIN is enabled (on
// for certain while a code is asked), the SIM lock and the IMSI are kept
// until the state changes or a code operation is sent. A state read is kept
// for a moment (kStateFreshMs), so that the plug-in's questions in a row
// cost one AT+CPIN?; a code operation or an unsolicited +CPIN: ends it.
//
// A code operation whose answer does not come in time is never taken as done
// by its late answer. Once the channel is back in step, answers that are
// matched tell what it did: for the PIN's verify and unblock the SIM's state
// (+CPIN?: no longer asking for the code sent is a success), for enable and
// disable the lock (+CLCK="SC",2 now as asked, where it was not before), and
// for every operation the attempts (+CPINR: one less than before is a wrong
// code). What they cannot prove stays "not now" (10002).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "AtChannel.h"
#include "AtModule.h"

namespace atdev {

struct CodeAnswer {
    bool bOk = false;
    int nError = 0;
    int nAttemptsLeft = 0; // of the code tried (the PIN, or the PUK when unblocking)
};

// What +CPIN? tells.
enum class EmuState { Ready, Pin, Puk, Blocked, NoSim, Busy, Failed };

constexpr int kStateFreshMs = 300;

// The card type an AT+GCAP answer tells (UniCommCodes.h).
int CardTypeOf(const AtReply& capabilities);

class CAtSim {
public:
    explicit CAtSim(CAtChannel& channel, int commandMs = kDefaultCommandMs);

    // error is set when the state is Busy or Failed (14, 13, 10002 or 4).
    EmuState QueryState(int& error);

    bool IsSimReady();
    bool SimStatus(int& status, int& error);
    bool PinRequest(int& value, int& error);
    bool PinState(unsigned char& state, unsigned char& attempts, std::string& text, int& error);
    bool PinInfo(int kind, int& pinAttempts, int& pukAttempts, bool& enabled, int& error);

    CodeAnswer Verify(int kind, const char* code);
    CodeAnswer Unblock(int kind, const char* puk, const char* newCode);
    CodeAnswer Change(int kind, const char* oldCode, const char* newCode);
    CodeAnswer SetPinEnabled(int kind, const char* code, bool enabled);

    bool LockState(int& state, int& error);
    int CardType();
    bool Model(std::string& model);
    bool Imsi(std::string& imsi);
    bool Restart();
    bool Offline();
    bool GprsDetach();
    // The modem said unasked that the SIM's state changed (+CPIN: ...).
    void StateMayHaveChanged();

private:
    AtReply Run(const AtCommand& command);
    EmuState AskState(int& error);
    // Keeps what a state read tells, and forgets what it makes stale (m_mutex held).
    void NoteState(EmuState state);
    void ForgetState(); // m_mutex held
    // Reads every count from +CPINR at once (AT+CPINR), or one code at a time
    // (AT+CPINR="SIM PIN" ...) from a modem that refuses the bare form; false
    // when the modem has none or did not answer.
    bool ReadCounts();
    bool ReadNamedCounts(int (&left)[2][2], bool& allRefused);
    // Whether the PIN is enabled; false with error when it cannot be told.
    bool PinEnabled(bool& enabled, int& error);
    int FailureError(const AtReply& reply) const;
    // Attempts left of a code, from +CPINR or the count kept here.
    int AttemptsLeft(int kind, bool puk);
    // The count kept here, without asking the modem (a code refused before sending).
    int KeptLeft(int kind, bool puk);
    void Track(int kind, bool puk, const AtReply& reply);
    // A code was accepted: its count, and the PIN's after an unblock, full (m_mutex held).
    void NoteAccepted(int kind, bool puk);

    // What was known before a code operation was sent (see Settle).
    struct Before {
        EmuState state = EmuState::Failed; // Failed: not known
        int nLeft = -1;                    // the modem's own count of the code sent; -1 not known
        int nEnabled = -1;                 // the PIN's lock, as m_nEnabled
    };
    Before Remember(int kind, bool puk);
    // The ending of a code operation from its matched answer, or, when it ran
    // out of time, from what matched answers prove (the class comment).
    // asked: the state in which the SIM asks for the code sent (Pin for a
    // verify, Puk for an unblock); Failed where the state cannot tell.
    // enable: the lock an enable (1) or disable (0) asks for; -1 for others.
    CodeAnswer Settle(int kind, bool puk, const AtReply& reply, const Before& before, EmuState asked, int enable = -1);
    // The attempts after an unmatched answer: a wrong code when the modem's
    // own count dropped, else not now.
    CodeAnswer SettleByCount(int kind, bool puk, const Before& before, int wrongCodeError);

    CAtChannel& m_channel;
    int m_nCommandMs;
    std::mutex m_mutex; // the counts
    // Which +CPINR form the modem knows.
    enum { kCpinrUnknown = -1, kCpinrNone = 0, kCpinrBare = 1, kCpinrNamed = 2 };
    int m_nCpinr = kCpinrUnknown;
    int m_nLeft[2][2]; // [kind][0 code, 1 PUK]
    // What is known while the state stays the same.
    bool m_bStateKnown = false;
    EmuState m_lastState = EmuState::Failed;
    int64_t m_nStateAtMs = 0;    // when the state was last read
    bool m_bStateFresh = false;  // the state read may be used again
    bool m_bCountsFresh = false; // m_nLeft holds the modem's own counts
    int m_nEnabled = -1;         // -1 not known, 0 off, 1 on
    int m_nLock = -1;            // -1 not known, else LockState's answer
    std::string m_strImsi;       // empty: not known
};

} // namespace atdev
