// The host of a soak run: the test host's setting service, log and notify
// services that only count, so that a long run keeps nothing it is told, and
// the device manager under the plug-in's id, as the real host hands it out.
#pragma once

#include <atomic>
#include <cstring>

#include "DeviceMgr.h"
#include "DeviceMgrPluginImpl.h"
#include "FakeHost.h"
#include "HostServices.h"

namespace soak {

class CountingLog : public ILogService {
public:
    void Release() override {}
    int GetLastErrorCode() override { return 0; }
    void Write(int, const char*, const char*, int, const char*) override { ++m_nRecords; }
    std::atomic<long> m_nRecords{0};
};

class CountingNotify : public INotifyService {
public:
    void Release() override {}
    int GetLastErrorCode() override { return 0; }
    void Reserved3() override {}
    void Reserved4() override {}
    void Reserved5() override {}
    bool Notify(const char*, int, intptr_t, intptr_t) override
    {
        ++m_nNotices;
        return true;
    }
    std::atomic<long> m_nNotices{0};
};

class SoakHost : public testsupport::FakeHost {
public:
    // The fake settings' record of reads grows with every cycle: the soak
    // measures the plug-in, not its own bookkeeping.
    SoakHost() { settings.RecordReadScopes(false); }

    bool QueryPluginInterface(const char* pluginId, int number, IBaseInterface** out) override
    {
        if (pluginId && out && std::strcmp(pluginId, kPluginId) == 0 && number == 1) {
            *out = m_pDeviceMgr.load();
            return *out != nullptr;
        }
        if (pluginId && out && std::strcmp(pluginId, kLogServiceId) == 0 && number == kLogServiceNumber) {
            *out = &m_log;
            return true;
        }
        if (pluginId && out && std::strcmp(pluginId, kNotifyServiceId) == 0 && number == kNotifyServiceNumber) {
            *out = &m_notify;
            return true;
        }
        return FakeHost::QueryPluginInterface(pluginId, number, out);
    }

    std::atomic<IDeviceMgr*> m_pDeviceMgr{nullptr};
    CountingLog m_log;
    CountingNotify m_notify;
};

} // namespace soak
