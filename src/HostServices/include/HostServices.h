// What the plug-in uses of the host: the module-wide host pointer, service
// lookup by plug-in id and number, and the one logging step.
#pragma once

#include <string>

#include "DeviceMgrPluginSdk.h"
#include "PluginHost.h"

// Plug-in ids and interface numbers of the host services.
using dmp::kLogServiceId;
using dmp::kLogServiceNumber;
using dmp::kNotifyServiceId;
using dmp::kNotifyServiceNumber;
using dmp::kSystemSettingServiceId;
using dmp::kSystemSettingServiceNumber;
constexpr const char* kDeviceMgrPluginId = dmp::kPluginId;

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
// record. Without a host nothing is written. Exceptions of the host are
// dropped. The text form allocates nothing of its own, so destructors and
// failure paths may log while memory runs out.
void LogMessage(IPluginHost* host, int level, const char* file, int line, const char* message) noexcept;
void LogMessage(IPluginHost* host, int level, const char* file, int line, const std::string& message) noexcept;

// The same, but without a host the record goes to the trace file with the
// routine's name as module.
void LogMessageOrTrace(IPluginHost* host, const char* traceModule, int level, const char* file, int line,
                       const char* message) noexcept;
void LogMessageOrTrace(IPluginHost* host, const char* traceModule, int level, const char* file, int line,
                       const std::string& message) noexcept;

// Name of the trace file used when no host is known.
constexpr const char* kTraceFileName = "./morvekmts_trace_0.log";
