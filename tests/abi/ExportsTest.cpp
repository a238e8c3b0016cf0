// The shared library exports CreatePlugin and nothing else of ours, and the
// plug-in it hands out answers the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BaseInterface.h"
#include "Platform/Module.h"
#include "Platform/TextConv.h"
#include "TestOs.h"

namespace {
const std::string kPluginPath = testsupport::NativePath(DMP_PLUGIN_PATH);
} // namespace

TEST(Exports, OnlyCreatePluginIsExported)
{
    // The dynamic symbol table of the shared object, or the export directory
    // of the DLL: one name, undecorated.
    bool ran = false;
    const std::vector<std::string> names = testsupport::ExportedNames(kPluginPath, ran);
    if (!ran)
        GTEST_SKIP() << "the module's exports cannot be read here (no nm)";
    EXPECT_EQ(names, std::vector<std::string>{"CreatePlugin"});
}

TEST(Exports, LoadedLibraryHandsOutThePlugin)
{
    platform::ModuleHandle module;
    ASSERT_TRUE(module.Load(platform::Utf8ToWide(kPluginPath))) << kPluginPath;
    using CreateFn = IBasePlugin* (*)();
    auto create = reinterpret_cast<CreateFn>(module.GetSymbol("CreatePlugin"));
    ASSERT_NE(create, nullptr);
    // Nothing of the implementation is reachable by name.
    EXPECT_EQ(module.GetSymbol("_ZN20CDeviceMgrPluginImpl6CreateEv"), nullptr);
    EXPECT_EQ(
        module.GetSymbol("_Z10LogMessageP11IPluginHostiPKciRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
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
}
