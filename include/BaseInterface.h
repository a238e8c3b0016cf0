// Root interfaces shared with the host. The order of the pure virtual
// operations is the table of virtual functions and must not change; no
// interface here has a virtual destructor (it would add table entries).
#pragma once

class IBaseInterface {
public:
    virtual void Release() = 0;         // 1
    virtual int GetLastErrorCode() = 0; // 2
};

class IPluginHost;

class IBasePlugin : public IBaseInterface {
public:
    virtual void SetHost(IPluginHost* host) = 0;                     // 3
    virtual bool Initialize() = 0;                                   // 4
    virtual bool GetInterface(int number, IBaseInterface** out) = 0; // 5
    virtual int Uninitialize() = 0;                                  // 6
    virtual const char* GetPluginId() = 0;                           // 7
    virtual int GetPluginVersion() = 0;                              // 8
    virtual const char* GetPluginName() = 0;                         // 9
    virtual bool IsReady() = 0;                                      // 10
};

class IDestroyEvent {
public:
    virtual void OnDestroy() = 0; // 1
};
