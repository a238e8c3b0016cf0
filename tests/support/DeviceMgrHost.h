// A recording host that also hands out a device manager under the plug-in's
// own id and number 1, as the real host does for the Windows lookups.
#pragma once

#include <cstring>

#include "BoundaryValues.h"
#include "DeviceMgr.h"
#include "FakeHost.h"
#include "HostServices.h"

namespace testsupport {

class DeviceMgrHost : public FakeHost {
public:
    bool QueryPluginInterface(const char* pluginId, int number, IBaseInterface** out) override
    {
        if (pluginId && out && std::strcmp(pluginId, boundary::kPluginId) == 0 &&
            number == boundary::kDeviceMgrNumber) {
            ++queries;
            *out = deviceMgr.load();
            return *out != nullptr;
        }
        return FakeHost::QueryPluginInterface(pluginId, number, out);
    }

    std::atomic<IDeviceMgr*> deviceMgr{nullptr};
};

} // namespace testsupport
