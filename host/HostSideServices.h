// The services the host offers the plug-in through its host object: log,
// notify and system settings, and the plug-in's own interfaces by its id.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "BaseInterface.h"
#include "DeviceMgrPluginSdk.h"
#include "PluginHost.h"
#include "SettingsStore.h"

namespace host {

using dmp::kLogServiceId;
using dmp::kLogServiceNumber;
using dmp::kNotifyServiceId;
using dmp::kNotifyServiceNumber;
constexpr const char* kSettingServiceId = dmp::kSystemSettingServiceId;
constexpr int kSettingServiceNumber = dmp::kSystemSettingServiceNumber;
constexpr const char* kDeviceMgrPluginId = dmp::kPluginId;

// Log records to a file and, on request, to the error stream.
class CLogService : public ILogService {
public:
    ~CLogService();
    bool Open(const std::string& path, std::string& error);
    void SetEcho(bool echo) { m_bEcho = echo; }

    void Release() override {}
    int GetLastErrorCode() override { return 0; }
    void Write(int level, const char* module, const char* file, int line, const char* message) override;

    // The first write failure, empty when every record was written.
    std::string WriteError();
    const std::string& Path() const { return m_strPath; }

private:
    std::mutex m_mutex;
    FILE* m_pFile = nullptr;
    std::string m_strPath;
    bool m_bEcho = false;
    std::string m_strWriteError;
    std::atomic<bool> m_bRecordLost{false}; // a record could not be built
};

// Notices for a component of the host; handed to a callback.
class CNotifyService : public INotifyService {
public:
    using Handler = std::function<void(const std::string& target, int code)>;
    void SetHandler(Handler handler) { m_fnHandler = std::move(handler); }

    void Release() override {}
    int GetLastErrorCode() override { return 0; }
    void Reserved3() override {}
    void Reserved4() override {}
    void Reserved5() override {}
    bool Notify(const char* targetId, int code, intptr_t word1, intptr_t word2) override;

private:
    Handler m_fnHandler;
};

class CSystemSettingService : public ISystemSettingService {
public:
    explicit CSystemSettingService(CSettingsStore& store) : m_store(store) {}

    void Release() override {}
    int GetLastErrorCode() override { return 0; }
    int GetValue(const wchar_t* section, const wchar_t* key, wchar_t* buffer, int capacity, int scope) override;
    bool SetValue(const wchar_t* section, const wchar_t* key, const wchar_t* value, int scope) override;

private:
    CSettingsStore& m_store;
};

class CPluginHost : public IPluginHost {
public:
    CPluginHost(CLogService& log, CNotifyService& notify, CSystemSettingService& settings)
        : m_log(log), m_notify(notify), m_settings(settings)
    {
    }
    void SetPlugin(IBasePlugin* plugin) { m_pPlugin = plugin; }

    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved3() override {}
    void Reserved4() override {}
    void Reserved5() override {}
    void Reserved6() override {}
    void Reserved7() override {}
    void Reserved8() override {}
    void Reserved9() override {}
    void Reserved10() override {}
    void Reserved11() override {}
    void Reserved12() override {}
    void Reserved13() override {}
    void Reserved14() override {}
    bool QueryPluginInterface(const char* pluginId, int number, IBaseInterface** out) override;

private:
    CLogService& m_log;
    CNotifyService& m_notify;
    CSystemSettingService& m_settings;
    IBasePlugin* m_pPlugin = nullptr;
};

} // namespace host
