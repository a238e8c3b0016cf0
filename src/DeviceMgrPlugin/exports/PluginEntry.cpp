// The shared library's one export.
#include "DeviceMgrPluginImpl.h"

extern "C" __attribute__((visibility("default"))) IBasePlugin* CreatePlugin()
{
    return CDeviceMgrPluginImpl::Create();
}
