#include <gtest/gtest.h>

#include <dlfcn.h>

#include "Platform/Module.h"
#include "Platform/TextConv.h"

namespace {
const std::wstring kModule = platform::Utf8ToWide(DMP_TEST_DETECTDEV_PATH);

bool IsLoaded(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}
} // namespace

TEST(Module, LoadsByFullPathAndUnloads)
{
    {
        platform::ModuleHandle module;
        EXPECT_FALSE(module);
        ASSERT_TRUE(module.Load(kModule));
        EXPECT_TRUE(module);
        EXPECT_NE(module.GetSymbol("DetectDevInstance"), nullptr);
        EXPECT_EQ(module.GetSymbol("NoSuchExport"), nullptr);
        EXPECT_EQ(module.GetSymbol(nullptr), nullptr);
        EXPECT_TRUE(IsLoaded(DMP_TEST_DETECTDEV_PATH));

        platform::ModuleHandle moved(std::move(module));
        EXPECT_FALSE(module);
        EXPECT_TRUE(moved);
        platform::ModuleHandle assigned;
        assigned = std::move(moved);
        EXPECT_TRUE(assigned);
        EXPECT_NE(assigned.GetSymbol("DetectDevInstance"), nullptr);
    }
    EXPECT_FALSE(IsLoaded(DMP_TEST_DETECTDEV_PATH));
}

TEST(Module, RefusesRelativeAndMissingPaths)
{
    platform::ModuleHandle module;
    EXPECT_FALSE(module.Load(L"DetectDev.so"));
    EXPECT_FALSE(module.Load(L"libc.so.6")); // would be found on the library path
    EXPECT_FALSE(module.Load(L"./DetectDev.so"));
    EXPECT_FALSE(module.Load(L""));
    EXPECT_FALSE(module.Load(L"/nonexistent/DetectDev.so"));
    EXPECT_FALSE(module.Load(std::wstring(1, static_cast<wchar_t>(0xD800))));
    EXPECT_FALSE(module);
    EXPECT_EQ(module.GetSymbol("DetectDevInstance"), nullptr);
    module.Reset();
}
