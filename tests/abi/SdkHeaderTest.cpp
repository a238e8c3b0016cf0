// The values of the host authors' header, each against the number or text
// that the boundary fixes, written out here on purpose: a mistyped value in
// the header's one home would otherwise reach the plug-in, the emulator
// and the host at once and agree with itself everywhere.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "DeviceMgrPluginSdk.h"

namespace {

// One row pairs a header constant with its text written out again. pszName takes no part in the
// comparison and is printed when the row fails, since the loop's own expression would not tell
// which constant is wrong.
struct TextCase {
    const char* pszName;
    const char* pszValue;
    const char* pszExpected;
};

// The numeric counterpart of TextCase. Both sides are long long, so constants of different integer
// types meet in one type without loss: -1 stays -1, and 0x6FFF0001 keeps its value.
struct NumberCase {
    const char* pszName;
    long long nValue;
    long long nExpected;
};

} // namespace

// Compares characters, not pointers, so it does not matter where the constants are stored. The two
// file names depend on the platform and are therefore chosen by the same kind of switch as the
// build; the other rows hold everywhere.
TEST(SdkHeader, TextsAreTheBoundarysOwn)
{
    const TextCase cases[] = {
        {"export", dmp::kCreatePluginExport, "CreatePlugin"},
        {"detection export", dmp::kDetectDevInstanceExport, "DetectDevInstance"},
        {"plug-in id", dmp::kPluginId, "5D31EE0B-DA93-4641-BD21-7DCE3DB15D15"},
        {"plug-in name", dmp::kPluginName, "DeviceMgrPlugin"},
        {"log service", dmp::kLogServiceId, "999C080F-996F-49f5-BBB7-61FC76B272A9"},
        {"notify service", dmp::kNotifyServiceId, "C986A689-A5F6-4215-84BD-39BA626F1F57"},
        {"setting service", dmp::kSystemSettingServiceId, "188F177A-8389-4e4f-A99B-C3FFF2CBB620"},
        {"notify target", dmp::kNotifyTargetId, "D754AE84-535F-4c18-85F8-F154CFE34DDF"},
#ifdef _WIN32
        {"plug-in file", dmp::kPluginFileName, "DeviceMgrPlugin.dll"},
        {"detection file", dmp::kDetectDevFileName, "DetectDev.dll"},
#else
        {"plug-in file", dmp::kPluginFileName, "DeviceMgrPlugin.so"},
        {"detection file", dmp::kDetectDevFileName, "DetectDev.so"},
#endif
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all wrong
    // rows.
    for (const TextCase& c : cases)
        EXPECT_STREQ(c.pszValue, c.pszExpected) << c.pszName;
    // Wide texts do not fit the narrow fields of TextCase and are compared as std::wstring, again
    // by content.
    EXPECT_EQ(std::wstring(dmp::kSettingSectionSystem), L"system");
    EXPECT_EQ(std::wstring(dmp::kSettingKeyDeviceName), L"devicename");
    // The wide file name is the narrow one.
    EXPECT_EQ(std::wstring(dmp::kDetectDevFileNameW),
              std::wstring(dmp::kDetectDevFileName, dmp::kDetectDevFileName + strlen(dmp::kDetectDevFileName)));
}

// The codes of the command object and the PIN operations: SdkCodesTest.cpp.
TEST(SdkHeader, NumbersAreTheBoundarysOwn)
{
    const NumberCase cases[] = {
        {"plug-in version", dmp::kPluginVersion, 257},
        {"interface 1", dmp::kInterfaceDeviceMgr, 1},
        {"interface 2", dmp::kInterfaceMultiDeviceMgr, 2},
        {"log number", dmp::kLogServiceNumber, 1},
        {"notify number", dmp::kNotifyServiceNumber, 0x6FFF0001},
        {"setting number", dmp::kSystemSettingServiceNumber, 0x4000},
        {"notify refused", dmp::kNotifyDeviceRefused, 33},
        {"notify choice", dmp::kNotifyChoiceNeeded, 35},
        {"notice 0", dmp::kNoticePhaseStart, 0},
        {"notice 2", dmp::kNoticeNoSim, 2},
        {"notice 6", dmp::kNoticeNoUim, 6},
        {"notice 9", dmp::kNoticeSimNotReady, 9},
        {"notice 12", dmp::kNoticeDeviceList, 12},
        {"notice 13", dmp::kNoticePinRequired, 13},
        {"notice 14", dmp::kNoticeNoCodeNeeded, 14},
        {"notice 15", dmp::kNoticeCodeStillRequired, 15},
        {"notice 16", dmp::kNoticePhaseEnd, 16},
        {"notice 18", dmp::kNoticeDeviceGone, 18},
        {"notice 19", dmp::kNoticeSimLocked, 19},
        {"event arrived", dmp::kEventDeviceArrived, 20101},
        {"event removed", dmp::kEventDeviceRemoved, 20102},
        {"event switched", dmp::kEventDeviceSwitched, 20105},
        {"event rejected", dmp::kEventDeviceRejected, 20106},
        {"event list", dmp::kEventDeviceList, 20107},
        {"event SIM state", dmp::kEventSimState, 20507},
        {"event complete", dmp::kEventInitComplete, 20509},
        {"event rejected 2", dmp::kEventDeviceRejected2, 20510},
        {"multi before", dmp::kMultiEventBeforeApply, 0},
        {"multi changed", dmp::kMultiEventChanged, 1},
        {"multi ask again", dmp::kMultiAnswerAskAgain, -1},
        {"multi refuse", dmp::kMultiAnswerRefuse, -2},
        {"PIN1", dmp::kPinKindPin, 0},
        {"PIN2", dmp::kPinKindPin2, 1},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(c.nValue, c.nExpected) << c.pszName;
}

TEST(SdkHeader, EventBlocksHoldTheKnownCodesOnly)
{
    // The edges of each block, and the codes just outside them.
    const int inside[] = {20001, 20014, 20101, 20107, 20201, 20301, 20401, 20408, 20501, 20517};
    // Together with the list above this fixes inclusive limits: 20014 is in and 20015 is out. The
    // blocks at 20201 and 20301 hold a single code, as both neighbours of each are refused. Zero
    // and a negative number must be refused too.
    const int outside[] = {20000, 20015, 20100, 20108, 20200, 20202, 20300, 20302, 20400, 20409, 20500, 20518, 0, -1};
    for (int code : inside)
        EXPECT_TRUE(dmp::InEventBlocks(code)) << code;
    for (int code : outside)
        EXPECT_FALSE(dmp::InEventBlocks(code)) << code;
    // The codes of the blocks the device manager has no row for.
    for (int code = 20001; code <= 20517; ++code) {
        // The loop also crosses the gaps between the blocks. A code such as 20050 lies in no
        // block, and IsUnlistedEvent must answer false for it; true is reserved for these five
        // codes, which do lie inside a block.
        const bool unlisted = code == 20103 || code == 20104 || code == 20405 || code == 20406 || code == 20504;
        EXPECT_EQ(dmp::IsUnlistedEvent(code), unlisted) << code;
    }
}
