// The scope flags with which the multi-device manager reads and writes the
// device-name setting of the host.
#include "MultiFixture.h"

using namespace multitest;
namespace boundary = testsupport::boundary;

namespace {

const std::wstring kSection = boundary::kSettingSection;
const std::wstring kKey = boundary::kSettingDeviceName;

} // namespace

TEST_F(MultiTest, SettingOnlyInTheSecondScopeIsFoundByTheSecondRead)
{
    // Only the second scope holds a value, so a lookup that stopped after the first scope would
    // leave the name without K7070.
    host.settings.Put(kSection, kKey, L"K7070", boundary::kSettingScopeSecond);
    EXPECT_TRUE(impl->OnDeviceInitializeEvent(NOTIFY_PHASE_END, 0));
    EXPECT_EQ(Access::DeviceName(*impl), "K7070");
    // The list also fixes the order: the first scope is asked, yields nothing, and only then comes
    // the second.
    EXPECT_EQ(host.settings.ReadScopes(),
              (std::vector<int>{boundary::kSettingScopeFirst, boundary::kSettingScopeSecond}));
}

TEST_F(MultiTest, SettingInTheFirstScopeWinsAndNeedsNoSecondRead)
{
    // The two scopes hold different names, so the result tells which one was used.
    host.settings.Put(kSection, kKey, L"A1010", boundary::kSettingScopeFirst);
    host.settings.Put(kSection, kKey, L"K7070", boundary::kSettingScopeSecond);
    EXPECT_STREQ(multi->GetDeviceName(), "ACME A1010");
    EXPECT_EQ(host.settings.ReadScopes(), std::vector<int>{boundary::kSettingScopeFirst});
}

TEST_F(MultiTest, DeviceNameIsWrittenInTheFirstScope)
{
    RaiseList({Product("A1010", 3)});
    EXPECT_EQ(host.settings.Get(kSection, kKey, boundary::kSettingScopeFirst), L"A1010");
    // An empty text here shows that the write went to the first scope alone.
    EXPECT_EQ(host.settings.Get(kSection, kKey, boundary::kSettingScopeSecond), L"");
}
