// The shared library's one export.
#include <type_traits>

#include "DeviceMgrPluginImpl.h"
#include "DeviceMgrPluginSdk.h"

// Hands the host its plugin object through an unmangled C symbol with default visibility, leaving
// construction to CDeviceMgrPluginImpl::Create.
extern "C" __attribute__((visibility("default"))) IBasePlugin* CreatePlugin()
{
    return CDeviceMgrPluginImpl::Create();
}

static_assert(std::is_same<decltype(&CreatePlugin), dmp::CreatePluginFn>::value,
              "CreatePlugin has the type that hosts call it with");
