/*
 * Checks that a module loads only by its full path, that symbols are found through its handle, and
 * that the handle owns the load. Ownership passes along with a move, and the last holder unloads
 * the module when it is destroyed. A refused path leaves the handle empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Module.h"
#include "Platform/TextConv.h"
#include "TestOs.h"

using testsupport::IsModuleLoaded;

namespace {
// Has to be defined before kModule, which is converted from it during initialization. The narrow
// form serves IsModuleLoaded, the wide one Load.
const std::string kModulePath = testsupport::NativePath(DMP_TEST_DETECTDEV_PATH);
const std::wstring kModule = platform::Utf8ToWide(kModulePath);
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
        EXPECT_TRUE(IsModuleLoaded(kModulePath));

        // The source of a move must end up empty, or two handles would release the same load when
        // the block ends.
        platform::ModuleHandle moved(std::move(module));
        EXPECT_FALSE(module);
        EXPECT_TRUE(moved);
        platform::ModuleHandle assigned;
        assigned = std::move(moved);
        EXPECT_TRUE(assigned);
        EXPECT_NE(assigned.GetSymbol("DetectDevInstance"), nullptr);
    }
    // Holds only after the block, where the destructor of the last owner has run.
    EXPECT_FALSE(IsModuleLoaded(kModulePath));
}

TEST(Module, RefusesRelativeAndMissingPaths)
{
    platform::ModuleHandle module;
    // Names that the loader would search for on its library path, and
    // paths relative to the working directory.
#ifdef _WIN32
    const std::vector<std::wstring> refused = {L"DetectDev.dll",
                                               L"kernel32.dll",
                                               L".\\DetectDev.dll",
                                               L"./DetectDev.dll",
                                               L"sub\\DetectDev.dll",
                                               L"\\DetectDev.dll", // the root of the current drive
                                               L"C:DetectDev.dll", // relative to the drive's current directory
                                               L"C:\\nonexistent\\DetectDev.dll"};
#else
    const std::vector<std::wstring> refused = {L"DetectDev.so", L"libc.so.6", L"./DetectDev.so",
                                               L"/nonexistent/DetectDev.so"};
#endif
    // One handle serves all paths, so each failure must also leave it fit for the next try.
    for (const std::wstring& path : refused) {
        EXPECT_FALSE(module.Load(path)) << platform::WideToUtf8(path);
        EXPECT_FALSE(module);
    }
    EXPECT_FALSE(module.Load(L""));
    // A lone high surrogate is not valid text, so it cannot name a file.
    EXPECT_FALSE(module.Load(std::wstring(1, static_cast<wchar_t>(0xD800))));
    EXPECT_FALSE(module);
    EXPECT_EQ(module.GetSymbol("DetectDevInstance"), nullptr);
    module.Reset();
}
