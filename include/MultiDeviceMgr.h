// The multi-device manager's interface (interface number 2) and its subscribers.
#pragma once

#include "BaseInterface.h"

// Lets a host follow and influence which device is current. The manager calls a registered
// IMultiDeviceEvent with an event number and an IMultiDeviceInfo describing the device; the
// subscriber's integer answer counts before a device is applied and is ignored after the change.
class IMultiDeviceInfo {
public:
    virtual const char* GetDeviceName() = 0;   // 1
    virtual const char* GetOperatorName() = 0; // 2
    virtual int GetDeviceKind() = 0;           // 3
};

class IMultiDeviceEvent {
public:
    // For event 0, -1 asks for another pass and -2 refuses the device; 0, or another value,
    // agrees.
    virtual int OnMultiDeviceEvent(int event, IMultiDeviceInfo* info) = 0; // 1
};

// Init is at position 3 because the inherited Release and GetLastErrorCode take 1 and 2.
class IMultiDeviceMgr : public IBaseInterface {
public:
    virtual void Init() = 0;                                                                       // 3
    virtual void SetCurrentDevice(const char* deviceName, const char* operatorName, int port) = 0; // 4
    virtual const char* GetDeviceName() = 0;                                                       // 5
    virtual const char* GetOperatorName() = 0;                                                     // 6
    virtual const char* GetSubName() = 0;                                                          // 7
    virtual int GetDeviceKind() = 0;                                                               // 8
    virtual void RegisterMultiDeviceCallback(IMultiDeviceEvent* callback) = 0;                     // 9
    virtual void UnRegisterMultiDeviceCallback(IMultiDeviceEvent* callback) = 0;                   // 10
};
