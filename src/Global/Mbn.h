// Access to the Mobile Broadband API: a COM worker thread with the API's
// managers (CMbnBase) and the SIM PIN operations on the modem's interface
// (CMbnPin).
#pragma once

#include <cstdint>

// The public face that the device manager uses. The object is created with
// new, StartWorker is called once, and StopWorker hands it to the worker
// thread, which destroys it.
class CMbnPin {
public:
    CMbnPin();
    virtual ~CMbnPin();
    CMbnPin(const CMbnPin&) = delete;
    CMbnPin& operator=(const CMbnPin&) = delete;

    virtual int32_t StopWorker();
    int32_t StartWorker();
    bool SelectDevice(const wchar_t* displayName);

    bool VerifyPin(unsigned char kind, const char* pin, unsigned char* attempts, int* code);
    bool ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code);
    bool UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts, int* code);
    bool SetPinEnabled(unsigned char kind, const char* pin, int* code, int32_t enable);
};
