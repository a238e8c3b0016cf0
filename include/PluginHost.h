// The host object and the host services the plug-in looks up through it.
#pragma once

#include <cstdint>

#include "BaseInterface.h"

// Gives the plug-in its way to host services: it calls QueryPluginInterface with an id and a
// number, receives an IBaseInterface, converts it to the service type and releases it after use.
// The conversion is mostly a dynamic_cast, so a host must build its services with run-time type
// information.
class IPluginHost {
public:
    // Fourteen placeholders keep QueryPluginInterface at position 15.
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    virtual void Reserved5() = 0;
    virtual void Reserved6() = 0;
    virtual void Reserved7() = 0;
    virtual void Reserved8() = 0;
    virtual void Reserved9() = 0;
    virtual void Reserved10() = 0;
    virtual void Reserved11() = 0;
    virtual void Reserved12() = 0;
    virtual void Reserved13() = 0;
    virtual void Reserved14() = 0;
    virtual bool QueryPluginInterface(const char* pluginId, int number, IBaseInterface** out) = 0; // 15
};

class ILogService : public IBaseInterface {
public:
    virtual void Write(int level, const char* module, const char* file, int line, const char* message) = 0; // 3
};

class INotifyService : public IBaseInterface {
public:
    // Numbering starts at 3 after the inherited pair, so three placeholders put Notify at position
    // 6.
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    virtual void Reserved5() = 0;
    virtual bool Notify(const char* targetId, int code, intptr_t word1, intptr_t word2) = 0; // 6
};

class ISystemSettingService : public IBaseInterface {
public:
    // Returns the length read, positive when found.
    virtual int GetValue(const wchar_t* section, const wchar_t* key, wchar_t* buffer, int capacity, int scope) = 0; // 3
    virtual bool SetValue(const wchar_t* section, const wchar_t* key, const wchar_t* value, int scope) = 0;         // 4
};
