// The shared library exports CreatePlugin and nothing else of ours, and the
// plug-in it hands out answers the host.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BaseInterface.h"

#ifndef DMP_PLUGIN_PATH
#define DMP_PLUGIN_PATH DMP_BINARY_DIR "/DeviceMgrPlugin.so"
#endif

namespace {

// Defined dynamic symbols of the library, as nm reports them; empty when nm
// cannot be run.
std::vector<std::string> DefinedDynamicSymbols(bool& ran)
{
    std::vector<std::string> names;
    const std::string command = "nm -D --defined-only '" DMP_PLUGIN_PATH "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ran = false;
    if (!pipe)
        return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get())) {
        ran = true;
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        if (name.empty()) { // no address column
            name = type;
            type = address;
        }
        if (type == "A")
            continue; // version nodes
        names.push_back(name);
    }
    return names;
}

} // namespace

TEST(Exports, OnlyCreatePluginIsExported)
{
    bool ran = false;
    const std::vector<std::string> names = DefinedDynamicSymbols(ran);
    if (!ran)
        GTEST_SKIP() << "nm is not available";
    EXPECT_EQ(names, std::vector<std::string>{"CreatePlugin"});
}

TEST(Exports, LoadedLibraryHandsOutThePlugin)
{
    void* module = dlopen(DMP_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    using CreateFn = IBasePlugin* (*)();
    auto create = reinterpret_cast<CreateFn>(dlsym(module, "CreatePlugin"));
    ASSERT_NE(create, nullptr);
    // Nothing of the implementation is reachable by name.
    EXPECT_EQ(dlsym(module, "_ZN20CDeviceMgrPluginImpl6CreateEv"), nullptr);
    EXPECT_EQ(dlsym(module, "_Z10LogMessageP11IPluginHostiPKciRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
              nullptr);

    IBasePlugin* plugin = create();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(create(), plugin);
    EXPECT_STREQ(plugin->GetPluginId(), "5D31EE0B-DA93-4641-BD21-7DCE3DB15D15");
    EXPECT_EQ(plugin->GetPluginVersion(), 257);
    EXPECT_STREQ(plugin->GetPluginName(), "DeviceMgrPlugin");
    IBaseInterface* out = nullptr;
    EXPECT_FALSE(plugin->GetInterface(2 + 1, &out));
    EXPECT_EQ(plugin->GetLastErrorCode(), -1);
    plugin->Release();
    dlclose(module);
}
