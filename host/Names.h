// Names and meanings of the device manager's notices, device events and
// notify codes, for the timeline.
#pragma once

#include <string>

namespace host {

struct CodeName {
    std::string strName;
    std::string strMeaning;
};

CodeName NoticeName(int notice);
CodeName EventName(int code);
CodeName NotifyName(int code);
// What a failure code of a PIN operation means: the Mobile Broadband path's
// codes and the simulated detection module's own.
std::string PinResultMeaning(int code);

// Failure codes of the Mobile Broadband path of the PIN operations.
constexpr int kPinResultUnblockDenied = 265;
constexpr int kPinResultNoPinObject = 266;
constexpr int kPinResultNotStarted = 267;

// Notices and events the host acts on.
constexpr int kNoticePhaseStart = 0;
constexpr int kNoticeNoSim = 2;
constexpr int kNoticeNoUim = 6;
constexpr int kNoticeSimTimeout = 9;
constexpr int kNoticeDeviceList = 12;
constexpr int kNoticePinRequired = 13;
constexpr int kNoticeNoCode = 14;
constexpr int kNoticeCodeStillRequired = 15;
constexpr int kNoticePhaseEnd = 16;
constexpr int kNoticeDeviceGone = 18;
constexpr int kNoticeSimLocked = 19;

constexpr int kEventDeviceRemoved = 20102;
constexpr int kEventDeviceSwitched = 20105;
constexpr int kEventDeviceRejected = 20106;
constexpr int kEventSimState = 20507;
constexpr int kEventInitComplete = 20509;
constexpr int kEventDeviceRejected2 = 20510;

constexpr int kNotifyChoiceNeeded = 35;
constexpr int kNotifyDeviceRefused = 33;

} // namespace host
