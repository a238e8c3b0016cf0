#include "HostServices.h"

#include <atomic>

#include "Platform/Trace.h"

namespace {
std::atomic<IPluginHost*> g_pModuleHost{nullptr};
constexpr const char* kLogModuleName = "CDeviceMgrImpl";
} // namespace

void SetModuleHost(IPluginHost* host)
{
    g_pModuleHost.store(host);
}
IPluginHost* GetModuleHost()
{
    return g_pModuleHost.load();
}

void LogMessage(IPluginHost* host, int level, const char* file, int line, const char* message) noexcept
{
    if (!host)
        return;
    try {
        HostServiceRef<ILogService> log = QueryHostService<ILogService>(host, kLogServiceId, kLogServiceNumber);
        if (log)
            log->Write(level, kLogModuleName, file, line, message ? message : "");
    } catch (...) {
        // A failing log service must not break the caller.
    }
}

void LogMessage(IPluginHost* host, int level, const char* file, int line, const std::string& message) noexcept
{
    LogMessage(host, level, file, line, message.c_str());
}

void LogMessageOrTrace(IPluginHost* host, const char* traceModule, int level, const char* file, int line,
                       const char* message) noexcept
{
    if (host) {
        LogMessage(host, level, file, line, message);
        return;
    }
    try {
        CMorvekTrace::instance(kTraceFileName)->Traceout(level, traceModule, file, line, message ? message : "");
    } catch (...) {
    }
}

void LogMessageOrTrace(IPluginHost* host, const char* traceModule, int level, const char* file, int line,
                       const std::string& message) noexcept
{
    LogMessageOrTrace(host, traceModule, level, file, line, message.c_str());
}
