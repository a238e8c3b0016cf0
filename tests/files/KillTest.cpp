// A process killed at any moment while it rewrites a file leaves the whole
// old version or the whole new one: a helper program rewrites the file in a
// loop and is killed with SIGKILL at pseudo-random moments (seeded); after
// each kill the file must be exactly one of the two versions written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>

#include "DeviceInfoList.h"
#include "FakeDetectDev.h"
#include "HostDeviceFile.h"
#include "MarkupSTL.h"
#include "MultiDevInfoMgr.h"
#include "SettingsStore.h"
#include "TestFileOs.h"
#include "Versions.h"

using testsupport::FakeInstallDir;

namespace {

struct KillCase {
    const char* label;
    const char* mode;
};

// Parameters print as their labels.
void PrintTo(const KillCase& value, std::ostream* os)
{
    *os << value.label;
}

// Temporary files beside the target ("<name>.tmp-...").
int CountTemporaries(const std::string& folder, const std::string& name)
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(name + ".tmp-", 0) == 0)
            ++n;
    return n;
}

class KillTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillTest, EveryKillLeavesOneWholeVersion)
{
#ifdef _WIN32
    GTEST_SKIP() << "the helper is killed with SIGKILL, which Windows does not have";
#else
    FakeInstallDir dir(false);
    dir.WriteFile("userdata/.keep", "");
    const std::string mode = GetParam().mode;
    const bool local = mode == "localfile";
    const std::string folder = dir.Path() + (local || mode == "remembered" ? "userdata/" : "");
    const std::string name = local || mode == "remembered" ? "localdeviceinfo.xml" : "settings.ini";
    const std::string target = folder + name;
    const std::string expected[2] = {
        mode == "settings" ? filetest::ExpectedSettingsFile(0) : filetest::ExpectedLocalFile(0),
        mode == "settings" ? filetest::ExpectedSettingsFile(1) : filetest::ExpectedLocalFile(1)};
    dir.WriteFile(target.substr(dir.Path().size()), expected[0]);

    // A few hundred kills in all, each mode bounded in time as well.
    constexpr int kKills = 100;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::mt19937 random(20261224u + static_cast<unsigned>(mode.size()));
    std::uniform_int_distribution<unsigned> spin(0, 2000000);
    int kills = 0;
    int seen[2] = {0, 0};
    for (; kills < kKills && std::chrono::steady_clock::now() < deadline; ++kills) {
        testsupport::KillableChild child;
        ASSERT_TRUE(child.Start(DMP_REWRITE_LOOP_PATH, {mode, local ? dir.Path() : target}));
        ASSERT_TRUE(child.WaitForByte()) << "the helper ended before its first write";
        for (volatile unsigned i = spin(random); i > 0;)
            i = i - 1;
        child.Kill();
        const std::string text = dir.ReadFile(target.substr(dir.Path().size()));
        const int version = text == expected[0] ? 0 : (text == expected[1] ? 1 : -1);
        ASSERT_NE(version, -1) << "after kill " << kills << " the file holds:\n" << text;
        ++seen[version];
        if (mode != "settings") {
            CMarkupSTL xml(CMarkupSTL::kReadOnly);
            ASSERT_TRUE(xml.Load(target));
            ASSERT_TRUE(xml.FindElem("localdevice"));
        } else {
            host::CSettingsStore store;
            std::string error;
            ASSERT_TRUE(store.Load(target, error)) << error;
        }
    }
    EXPECT_GT(kills, 0);
    std::cout << "[          ] " << kills << " kills: " << seen[0] << " times the first version, " << seen[1]
              << " times the second, " << CountTemporaries(folder, name) << " temporary files left\n";

    // The temporary files of the killed writers go at the next write.
    if (local) {
        CDeviceInfo list;
        list.AddDevice("ACME K300", 3, 0);
        ASSERT_TRUE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&list, "ACME K300", 3));
    } else if (mode == "remembered") {
        std::string error;
        ASSERT_TRUE(host::WriteLocalDeviceFile(target, {{3, "ACME K300"}}, 3, error)) << error;
    } else {
        host::CSettingsStore store;
        std::string error;
        ASSERT_TRUE(store.Load(target, error)) << error;
        ASSERT_TRUE(store.Set(L"system", L"devicename", L"ACME K300"));
    }
    EXPECT_EQ(dir.ReadFile(target.substr(dir.Path().size())), expected[0]);
    EXPECT_EQ(CountTemporaries(folder, name), 0);
#endif
}

INSTANTIATE_TEST_SUITE_P(Files, KillTest,
                         ::testing::Values(KillCase{"LocalDeviceFile", "localfile"},
                                           KillCase{"HostSettings", "settings"},
                                           KillCase{"HostRememberedDevices", "remembered"}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.label); });

} // namespace
