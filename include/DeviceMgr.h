// The device manager's interface (interface number 1) and its subscribers.
#pragma once

#include <cstdint>

#include "BaseInterface.h"

// Declares how a host drives the device manager and hears back from it. The host calls IDeviceMgr
// for device choice, PIN work and card queries, and registers two separate kinds of subscriber:
// one for device events, one for initialisation notices. IDeviceMgr's own methods start at
// position 3, after the two inherited from IBaseInterface, and their order is part of the binary
// contract.
class IUniComm;

class IDeviceMgrEvent {
public:
    virtual bool OnDeviceMgrEvent(int code, void* data) = 0; // 1
};

class IDeviceInitializeEvent {
public:
    // The notice decides whether data is a number or a pointer: notice 13 carries the value 13,
    // notice 12 an IDeviceInfo* and notice 19 an int* to write the answer to.
    virtual bool OnDeviceInitializeEvent(int enNotify, intptr_t data) = 0; // 1
};

class IDeviceMgr : public IBaseInterface {
public:
    virtual IUniComm* GetUniCommInstance() = 0;                                                        // 3
    virtual bool SwitchToDevice(int port) = 0;                                                         // 4
    virtual int GetCurrentDevicePort() = 0;                                                            // 5
    virtual bool GetPinState(unsigned char* state, unsigned char* second, char* text, int* error) = 0; // 6
    virtual bool EnterSimCode(int kind, const char* code, int* result) = 0;                            // 7
    // The unused pointer sits between the two counters, so the arguments do not line up with
    // IUniComm::GetPinInfo.
    virtual bool GetPinInfo(int kind, unsigned char* pinAttempts, void* unused, unsigned char* pukAttempts,
                            int* pinEnabled, int* error) = 0;                                            // 8
    virtual bool ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code) = 0;   // 9
    virtual bool VerifyPin(unsigned char kind, const char* pin, unsigned char* attempts, int* code) = 0; // 10
    virtual bool UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts,
                            int* code) = 0;                                      // 11
    virtual bool EnablePin(unsigned char kind, const char* pin, int* code) = 0;  // 12
    virtual bool DisablePin(unsigned char kind, const char* pin, int* code) = 0; // 13
    virtual void StartCheckSimLock() = 0;                                        // 14
    virtual int GetCardType() = 0;                                               // 15
    virtual const wchar_t* GetSimTypeLabel() = 0;                                // 16
    // Subscribers are raw pointers to a type with neither Release nor a virtual destructor, so the
    // host keeps ownership and must keep them alive while registered.
    virtual void RegisterDeviceCallback(IDeviceMgrEvent* callback) = 0;          // 17
    virtual void UnRegisterDeviceCallback(IDeviceMgrEvent* callback) = 0;        // 18
    virtual bool RegisterInitCallback(IDeviceInitializeEvent* callback) = 0;     // 19
    virtual bool UnRegisterInitCallback(IDeviceInitializeEvent* callback) = 0;   // 20
    virtual void OffLine(bool offLine) = 0;                                      // 21
};
