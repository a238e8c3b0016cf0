// The SIM PIN operations of the Mobile Broadband API on the modem's
// interface: verify, change, unblock, enable and disable, each waiting for
// its completion on the PIN event sink. Lives like CMbnBase (MbnBase.h).
#pragma once

#include <cstdint>

#include "MbnBase.h"
#include "MbnEvents.h"

class CMbnPin : public CMbnBase {
public:
    CMbnPin();
    ~CMbnPin() override;

    HRESULT InitOnWorker() override;
    int32_t UninitEvents() override;

    // Each blocks until the completion, the removal of the modem's
    // interface, or 30 s. Codes: the PIN results of DeviceMgrPluginSdk.h.
    bool VerifyPin(unsigned char kind, const char* pin, unsigned char* attempts, int* code);
    bool ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code);
    bool UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts, int* code);
    bool SetPinEnabled(unsigned char kind, const char* pin, int* code, int32_t enable);

    HRESULT GetPin(unsigned char kind, IMbnPin** pin);
    HRESULT AdvisePinEvents();
    HRESULT UnadvisePinEvents();

private:
    enum class Operation { Enter, Change, Unblock, Enable, Disable };
    bool Request(Operation operation, unsigned char kind, const char* text, const char* newText,
                 unsigned char* attempts, int* code);
    // The steps of Request: the call on the PIN object, the code of a
    // refused call, and the wait for the completion or the removal.
    static HRESULT Submit(IMbnPin* pin, Operation operation, const wchar_t* first, const wchar_t* second);
    static void ReportRefusal(Operation operation, HRESULT hr, int* code);
    bool AwaitCompletion(Operation operation, HANDLE completion, HANDLE removal, unsigned char* attempts);
    void DropPinSink();

    DWORD m_dwPinCookie = 0;
    CMbnPinEvents* m_pMbnPinEvents = nullptr; // one owned reference
    platform::ComPtr<IConnectionPoint> m_pPinConnectionPoint;
};
