// Names and meanings of the device manager's notices, device events and
// notify codes, for the timeline.
#pragma once

#include <string>

#include "DeviceMgrPluginSdk.h"

namespace host {

struct CodeName {
    std::string strName;
    std::string strMeaning;
};

CodeName NoticeName(int notice);
CodeName EventName(int code);
CodeName NotifyName(int code);
// What a failure code of a PIN operation means: the Mobile Broadband path's
// codes and those of the detection modules that come with the plug-in
// (UniCommCodes.h, CmeErrors.h).
std::string PinResultMeaning(int code);

// Notices and events the host acts on.
using dmp::kNoticeCodeStillRequired;
using dmp::kNoticeDeviceGone;
using dmp::kNoticeDeviceList;
using dmp::kNoticeNoSim;
using dmp::kNoticeNoUim;
using dmp::kNoticePhaseEnd;
using dmp::kNoticePhaseStart;
using dmp::kNoticePinRequired;
using dmp::kNoticeSimLocked;
constexpr int kNoticeSimTimeout = dmp::kNoticeSimNotReady;
constexpr int kNoticeNoCode = dmp::kNoticeNoCodeNeeded;

using dmp::kEventDeviceArrived;
using dmp::kEventDeviceRejected;
using dmp::kEventDeviceRejected2;
using dmp::kEventDeviceRemoved;
using dmp::kEventDeviceSwitched;
using dmp::kEventInitComplete;
using dmp::kEventSimState;

using dmp::kNotifyChoiceNeeded;
using dmp::kNotifyDeviceRefused;

} // namespace host
