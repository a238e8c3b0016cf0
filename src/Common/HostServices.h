// What the plug-in uses of the host: the module-wide host pointer, service
// lookup by plug-in id and number, and the one logging step.
#pragma once

#include <string>

#include "PluginHost.h"

// Plug-in ids and interface numbers of the host services.
constexpr const char* kLogServiceId = "999C080F-996F-49f5-BBB7-61FC76B272A9";
constexpr int kLogServiceNumber = 1;
constexpr const char* kNotifyServiceId = "C986A689-A5F6-4215-84BD-39BA626F1F57";
constexpr int kNotifyServiceNumber = 0x6FFF0001;
constexpr const char* kSystemSettingServiceId = "188F177A-8389-4e4f-A99B-C3FFF2CBB620";
constexpr int kSystemSettingServiceNumber = 0x4000;
constexpr const char* kDeviceMgrPluginId = "5D31EE0B-DA93-4641-BD21-7DCE3DB15D15";

// Source-file names carried by log records.
constexpr const char* kLogFileDeviceMgr = "DeviceMgrPlugin\\DeviceMgrImpl";
constexpr const char* kLogFileMultiDeviceMgr = "DeviceMgrPlugin\\MultiDeviceMgrImpl";
constexpr const char* kLogFileMbn = "Global\\Mbn";
constexpr const char* kLogFileSettings = "Common\\Settings";
constexpr const char* kLogFileInstallFiles = "DeviceMgrPlugin\\InstallFiles";

// The module-wide copy of the host object that SetHost writes.
void SetModuleHost(IPluginHost* host);
IPluginHost* GetModuleHost();

// One reference to a host service; released when the holder goes.
template <class T>
class HostServiceRef {
public:
    HostServiceRef() = default;
    explicit HostServiceRef(T* p) : m_p(p) {}
    ~HostServiceRef() { Reset(); }
    HostServiceRef(HostServiceRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    HostServiceRef& operator=(HostServiceRef&& o) noexcept
    {
        if (this != &o) {
            Reset();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    HostServiceRef(const HostServiceRef&) = delete;
    HostServiceRef& operator=(const HostServiceRef&) = delete;

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Gives the reference back; a throwing Release is dropped, so that a
    // holder can be destroyed while another exception is on its way.
    void Reset()
    {
        if (m_p) {
            T* p = m_p;
            m_p = nullptr;
            try {
                p->Release();
            } catch (...) {
            }
        }
    }

private:
    T* m_p = nullptr;
};

// Looks a service up; a false answer, a null pointer and a failed checked
// conversion all give an empty holder. The raw reference is released when
// the conversion fails. Exceptions of the host pass to the caller.
template <class T>
HostServiceRef<T> QueryHostService(IPluginHost* host, const char* pluginId, int number)
{
    if (!host)
        return HostServiceRef<T>();
    IBaseInterface* base = nullptr;
    if (!host->QueryPluginInterface(pluginId, number, &base) || !base)
        return HostServiceRef<T>();
    T* typed = dynamic_cast<T*>(base);
    if (!typed) {
        base->Release();
        return HostServiceRef<T>();
    }
    return HostServiceRef<T>(typed);
}

// Writes one record through the host's log service, looked up anew for each
// record. Without a host nothing is written. Exceptions of the host are dropped.
void LogMessage(IPluginHost* host, int level, const char* file, int line, const std::string& message);

// The same, but without a host the record goes to the trace file with the
// routine's name as module.
void LogMessageOrTrace(IPluginHost* host, const char* traceModule, int level, const char* file, int line,
                       const std::string& message);

// Name of the trace file used when no host is known.
constexpr const char* kTraceFileName = "./morvekmts_trace_0.log";
