// Ids, numbers and codes fixed between the plug-in and its host, written out
// here on the host's side. The fakes answer and the tests check against
// these literals, never against the plug-in's own constants, so a changed
// constant in the plug-in fails the tests.
#pragma once

namespace testsupport::boundary {

// Host services: plug-in id and interface number.
constexpr const char* kLogServiceId = "999C080F-996F-49f5-BBB7-61FC76B272A9";
constexpr int kLogServiceNumber = 1;
constexpr const char* kNotifyServiceId = "C986A689-A5F6-4215-84BD-39BA626F1F57";
constexpr int kNotifyServiceNumber = 0x6FFF0001;
constexpr const char* kSystemSettingServiceId = "188F177A-8389-4e4f-A99B-C3FFF2CBB620";
constexpr int kSystemSettingServiceNumber = 0x4000;

// This plug-in as the host knows it.
constexpr const char* kPluginId = "5D31EE0B-DA93-4641-BD21-7DCE3DB15D15";
constexpr int kDeviceMgrNumber = 1;
constexpr int kMultiDeviceMgrNumber = 2;

// What the multi-device manager sends through the notify service.
constexpr const char* kNotifyTargetId = "D754AE84-535F-4c18-85F8-F154CFE34DDF";
constexpr int kNotifyCodeDeviceRefused = 33;
constexpr int kNotifyCodeChoiceNeeded = 35;

// Events of the multi-device manager's subscribers and the answers it reads.
constexpr int kMultiEventBeforeApply = 0;
constexpr int kMultiEventChanged = 1;
constexpr int kMultiAnswerAskAgain = -1;
constexpr int kMultiAnswerRefuse = -2;

// The system setting of the current device name and the scope flags of
// the setting service: the first read and the write use 1, the second read 0.
constexpr const wchar_t* kSettingSection = L"system";
constexpr const wchar_t* kSettingDeviceName = L"devicename";
constexpr int kSettingScopeFirst = 1;
constexpr int kSettingScopeSecond = 0;

} // namespace testsupport::boundary
