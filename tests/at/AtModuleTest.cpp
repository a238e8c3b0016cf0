// The AT module as a module: what it exports, and the udev port source on
// whatever machine the tests run on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PortSource.h"
#include "TestOs.h"

namespace {

bool Has(const std::vector<std::string>& names, const char* name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

TEST(AtModule, ExportsTheFactoryAndNoSimulatorControls)
{
    bool ran = false;
    const std::vector<std::string> names = testsupport::ExportedNames(DMP_AT_MODULE_FILE, ran);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(Has(names, "DetectDevInstance"));
    EXPECT_FALSE(Has(names, "DetectDevEmuConfigure"));
    EXPECT_FALSE(Has(names, "DetectDevEmuStart"));
}

TEST(AtModule, TheScenarioModuleAlsoExportsTheSimulatorControls)
{
    bool ran = false;
    const std::vector<std::string> names = testsupport::ExportedNames(DMP_ATEMU_MODULE_FILE, ran);
    ASSERT_TRUE(ran);
    for (const char* name :
         {"DetectDevInstance", "DetectDevEmuConfigure", "DetectDevEmuStart", "DetectDevEmuStop", "DetectDevEmuPending"})
        EXPECT_TRUE(Has(names, name)) << name;
}

TEST(UdevPortSource, ListsOnlyUsbTtysWithTheirUsbPath)
{
    // udev may be missing (a container): then there is no source, and no modem.
    const std::unique_ptr<atdev::IPortSource> source = atdev::CreateUdevPortSource();
    if (!source)
        GTEST_SKIP() << "no udev here";
    for (const atdev::PortCandidate& candidate : source->List()) {
        EXPECT_EQ(candidate.strDevice.rfind("/dev/", 0), 0u) << candidate.strDevice;
        EXPECT_FALSE(candidate.strUsbPath.empty()) << candidate.strDevice;
        EXPECT_GE(candidate.nInterface, 0) << candidate.strDevice;
    }
    source->WaitChange(10);
}
