// The command object of the emulated detection module: one object with the
// SIM face and the command face. It answers for the modem that was last
// activated, as long as that modem is plugged in.
#pragma once

#include "DetectDev.h"

namespace emudev {

class CEmuDetectDev;

class CEmuCommand : public IUniComm, public ICheckSimRequire {
public:
    explicit CEmuCommand(CEmuDetectDev& owner) : m_owner(owner) {}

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
    CEmuDetectDev& m_owner;
};

} // namespace emudev
