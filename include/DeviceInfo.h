// The list of reported devices with a cursor (data of initialisation notice 12).
#pragma once

class IDeviceInfo {
public:
    virtual int GetCount() = 0;                                            // 1
    virtual const char* GetDeviceId() = 0;                                 // 2
    virtual int GetPort() = 0;                                             // 3
    virtual bool MoveFirst() = 0;                                          // 4
    virtual bool MoveNext() = 0;                                           // 5
    virtual void AddDevice(const char* deviceId, int port, int extra) = 0; // 6
};
