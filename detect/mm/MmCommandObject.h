// The ModemManager module's command object: the SIM face and the command
// face, answering for the modem in use from its last snapshot, and making
// the code operations as calls on its Sim object.
#pragma once

#include <string>

#include "DetectDev.h"
#include "MmClient.h"

namespace mmdev {

struct CurrentModem {
    bool bActive = false;    // a device has been activated
    bool bPresent = false;   // its modem object is there now
    bool bReprobing = false; // gone for now, the daemon is expected to bring it back
    bool bKept = false;      // present as the daemon's last answer left it, while it probes it again
    ModemSnapshot modem;
    int nPinEnabled = -1; // what the module knows of its PIN's lock (PinLockKnowledge)
};

class IModemSource {
public:
    virtual CurrentModem Current() = 0;
    virtual MmCallResult Sim(SimCall call, const std::string& first, const std::string& second) = 0;
    virtual MmCallResult ModemOp(ModemCall call) = 0;

protected:
    ~IModemSource() = default;
};

// A code operation's outcome in the command object's numbers.
struct MmCodeAnswer {
    bool bOk = false;
    int nCode = 0;
    int nAttempts = 0; // of the code tried, on failure; -1: not known (no modem to ask), left unwritten
};

// The outcome of a code operation from the daemon's answer; before: the
// modem's state when the call was made.
MmCodeAnswer CodeAnswerOf(const MmCallResult& result, const ModemSnapshot& before, int kind, bool puk);

class CMmCommandObject : public IUniComm, public ICheckSimRequire {
public:
    explicit CMmCommandObject(IModemSource& source) : m_source(source) {}

    // ICheckSimRequire
    bool IsSimReady() override;
    int GetCardType() override;
    void Reserved3() override {}
    void Reserved4() override {}
    bool GetPinState(unsigned char* state, unsigned char* second, char* text, int* error) override;
    bool EnterSimCode(int kind, const char* code, int* result) override;
    bool GetPortName(int kind, char* buffer, int* length) override;
    void Reserved8() override {}
    void Reserved9() override {}
    void Reserved10() override {}
    void Reserved11() override {}
    void Reserved12() override {}
    void Reserved13() override {}
    void Reserved14() override {}
    void Reserved15() override {}
    void Reserved16() override {}
    void Reserved17() override {}
    void Reserved18() override {}
    bool ReadSimRecord(unsigned char* record, int* word) override;

    // IUniComm
    void Reserved1() override {}
    void Reserved2() override {}
    bool QueryPinRequest(int zero, int* value, int* error) override;
    bool GetPinInfo(unsigned char kind, unsigned char* pinAttempts, unsigned char* pukAttempts, int* pinEnabled,
                    int* error) override;
    bool VerifyPin(unsigned char kind, const char* pin, unsigned char* attempts, int* code) override;
    bool ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code) override;
    bool EnablePin(unsigned char kind, const char* pin, int* code) override;
    bool DisablePin(unsigned char kind, const char* pin, int* code) override;
    bool UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts,
                    int* code) override;
    bool AutoCheckSimLock(int* state, unsigned char* flag, int* error) override;
    void Reserved19() override {}
    void Reserved20() override {}
    void Reserved21() override {}
    void Reserved22() override {}
    void Reserved23() override {}
    void Reserved24() override {}
    void Reserved25() override {}
    void Reserved26() override {}
    void Reserved27() override {}
    void Reserved28() override {}
    void Reserved29() override {}
    void Reserved30() override {}
    void Reserved31() override {}
    void Reserved32() override {}
    void Reserved33() override {}
    void Reserved34() override {}
    bool GetSimStatus(int* status, int* error) override;
    void Reserved36() override {}
    void Reserved37() override {}
    void Reserved38() override {}
    bool ImsiDetach(int* result) override;
    void Reserved40() override {}
    bool Restart(int* result) override;
    void Reserved42() override {}
    void Reserved43() override {}
    void Reserved44() override {}
    void Reserved45() override {}
    bool GprsDetach(int zero, int* result) override;

private:
    // The modem in use, or the error to answer with (4 no device, 14 being probed again).
    bool Modem(ModemSnapshot& modem, int& error);
    MmCodeAnswer Code(CodeOp op, int kind, const char* first, const char* second);

    IModemSource& m_source;
};

} // namespace mmdev
