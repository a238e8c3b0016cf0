// The export tables of the Windows AT modules: a PE export table lists what
// the .def file names and nothing of the static libraries inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestOs.h"

namespace {

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(AtModuleExports, EachModuleExportsExactlyItsNames)
{
    struct Case {
        const char* file;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {DMP_AT_MODULE_FILE, {"DetectDevInstance"}},
        {DMP_ATWINE_MODULE_FILE,
         {"DetectDevEmuConfigure", "DetectDevEmuPending", "DetectDevEmuStart", "DetectDevEmuStop",
          "DetectDevInstance"}},
    };
    for (const Case& c : cases) {
        bool ran = false;
        const std::vector<std::string> names = testsupport::ExportedNames(c.file, ran);
        ASSERT_TRUE(ran) << c.file;
        EXPECT_EQ(Sorted(names), c.names) << c.file;
    }
}
