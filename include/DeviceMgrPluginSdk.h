// The device-manager plug-in for host authors: the interfaces (through the
// headers below) and every value the boundary fixes beside them: the factory
// and its export, the interface numbers, the host services the plug-in asks
// for, the notices and device events with the data each carries, the notify
// target and codes, and the PIN result codes. The numbers the detection
// module's command object answers with, which reach the host through
// IDeviceMgr (error words, result codes, card types, SIM states), are in
// UniCommCodes.h and CmeErrors.h, included here.
//
// A host includes this one header. docs/host-guide.md tells how to load the
// plug-in, on which thread each call arrives and how to stop.
#pragma once

#include <cstdint>

#include "BaseInterface.h"
#include "DetectDev.h"
#include "DeviceInfo.h"
#include "DeviceMgr.h"
#include "MultiDeviceMgr.h"
#include "PluginHost.h"
#include "UniCommCodes.h"

namespace dmp {

// ---------------------------------------------------------------------------
// Modules and exports

// The plug-in's factory, exported by name with C linkage. Every call while
// the plug-in object lives returns the same object; null when it cannot be
// created. The host destroys it with Release().
extern "C" {
typedef IBasePlugin* (*CreatePluginFn)();
typedef IDetectDev* (*DetectDevInstanceFn)();
}
constexpr const char kCreatePluginExport[] = "CreatePlugin";

// The detection module's factory, looked up by the plug-in.
constexpr const char kDetectDevInstanceExport[] = "DetectDevInstance";

// File names. The plug-in loads the detection module from the directory of
// the host executable, so both modules sit beside the host.
#ifdef _WIN32
constexpr const char kPluginFileName[] = "DeviceMgrPlugin.dll";
constexpr const char kDetectDevFileName[] = "DetectDev.dll";
constexpr const wchar_t kDetectDevFileNameW[] = L"DetectDev.dll";
#else
constexpr const char kPluginFileName[] = "DeviceMgrPlugin.so";
constexpr const char kDetectDevFileName[] = "DetectDev.so";
constexpr const wchar_t kDetectDevFileNameW[] = L"DetectDev.so";
#endif

// What IBasePlugin reports about itself.
constexpr const char kPluginId[] = "5D31EE0B-DA93-4641-BD21-7DCE3DB15D15";
constexpr int kPluginVersion = 257;
constexpr const char kPluginName[] = "DeviceMgrPlugin";

// ---------------------------------------------------------------------------
// Interface numbers of IBasePlugin::GetInterface

constexpr int kInterfaceDeviceMgr = 1;      // IDeviceMgr
constexpr int kInterfaceMultiDeviceMgr = 2; // IMultiDeviceMgr (creates the device manager too)

// ---------------------------------------------------------------------------
// Host services: IPluginHost::QueryPluginInterface(id, number, &out). The
// plug-in converts the answer with dynamic_cast (the notice of a refused
// device excepted) and releases it once after use.

constexpr const char kLogServiceId[] = "999C080F-996F-49f5-BBB7-61FC76B272A9"; // ILogService
constexpr int kLogServiceNumber = 1;
constexpr const char kNotifyServiceId[] = "C986A689-A5F6-4215-84BD-39BA626F1F57"; // INotifyService
constexpr int kNotifyServiceNumber = 0x6FFF0001;
constexpr const char kSystemSettingServiceId[] = "188F177A-8389-4e4f-A99B-C3FFF2CBB620"; // ISystemSettingService
constexpr int kSystemSettingServiceNumber = 0x4000;
// The plug-in also asks the host for its own IDeviceMgr, under kPluginId and
// kInterfaceDeviceMgr; a host answers with IBasePlugin::GetInterface.

// The system setting the multi-device manager keeps the current device name
// in (ISystemSettingService, section and key).
constexpr const wchar_t kSettingSectionSystem[] = L"system";
constexpr const wchar_t kSettingKeyDeviceName[] = L"devicename";

// ---------------------------------------------------------------------------
// INotifyService::Notify(target, code, 0, 0): sent by the multi-device manager.

constexpr const char kNotifyTargetId[] = "D754AE84-535F-4c18-85F8-F154CFE34DDF";
// A multi-device subscriber refused the device (answer -2).
constexpr int kNotifyDeviceRefused = 33;
// Several devices and no remembered choice: call SwitchToDevice.
constexpr int kNotifyChoiceNeeded = 35;

// ---------------------------------------------------------------------------
// Initialisation notices: IDeviceInitializeEvent::OnDeviceInitializeEvent(
// enNotify, data). The answer is read for kNoticeCodeStillRequired only.

// Data 0: work on the device begins.
constexpr int kNoticePhaseStart = 0;
// Data 0: no SIM card.
constexpr int kNoticeNoSim = 2;
// Data 0: no card, and the card type is UIM.
constexpr int kNoticeNoUim = 6;
// Data 0: the SIM was not ready within 60 s, or initialisation failed.
constexpr int kNoticeSimNotReady = 9;
// Data: IDeviceInfo* (reinterpret_cast), the device list; valid during the call.
constexpr int kNoticeDeviceList = 12;
// Data: the number 13; the user has to enter the PIN (IDeviceMgr::VerifyPin).
constexpr int kNoticePinRequired = 13;
// Data 0: no code is asked for; initialisation goes on.
constexpr int kNoticeNoCodeNeeded = 14;
// Data 0: the SIM still asks for a code; answer false to go on without one.
constexpr int kNoticeCodeStillRequired = 15;
// Data 0: a phase has ended; a user interface may stop waiting.
constexpr int kNoticePhaseEnd = 16;
// Data 0: the device has gone, or the first device list was empty.
constexpr int kNoticeDeviceGone = 18;
// Data: int* (reinterpret_cast), 0 on entry; write 1 to have the modem restarted.
constexpr int kNoticeSimLocked = 19;

// ---------------------------------------------------------------------------
// Device events: IDeviceMgrEvent::OnDeviceMgrEvent(code, data). The data
// belongs to the sender and is valid only during the call.

// Data: the detection module's, unread; passed on even before ready.
constexpr int kEventDeviceArrived = 20101;
// Data: the detection module's, unread; the device was rejected or removed.
constexpr int kEventDeviceRemoved = 20102;
// Never delivered as such: subscribers receive kEventDeviceRemoved.
constexpr int kEventDeviceSwitched = 20105;
// Data: the detection module's, unread; the device was rejected.
constexpr int kEventDeviceRejected = 20106;
// From the detection module only (PRODUCT_LIST*); subscribers get kNoticeDeviceList.
constexpr int kEventDeviceList = 20107;
// Data: int*, the SIM state (kSimStateNone: no SIM).
constexpr int kEventSimState = 20507;
// Data: null; or bool* (true) when the module reported the device in use.
constexpr int kEventInitComplete = 20509;
// Data: the detection module's, unread; the device was rejected.
constexpr int kEventDeviceRejected2 = 20510;

// The blocks of codes the detection module raises, named after their
// hundreds. Codes of these blocks without a name above reach subscribers only
// while the device is ready, with the detection module's data passed on unread.
struct EventBlock {
    int nFirst;
    int nLast;
    constexpr bool Contains(int code) const { return code >= nFirst && code <= nLast; }
};
constexpr EventBlock kEventBlock200{20001, 20014};
constexpr EventBlock kEventBlock201{20101, 20107};
constexpr EventBlock kEventBlock202{20201, 20201};
constexpr EventBlock kEventBlock203{20301, 20301};
constexpr EventBlock kEventBlock204{20401, 20408};
constexpr EventBlock kEventBlock205{20501, 20517};

// Codes inside the blocks that the device manager does not know: passed on
// while ready like any unknown code, and answered false to the module.
constexpr int kUnlistedEventCodes[] = {20103, 20104, 20405, 20406, 20504};

constexpr bool InEventBlocks(int code)
{
    return kEventBlock200.Contains(code) || kEventBlock201.Contains(code) || kEventBlock202.Contains(code) ||
           kEventBlock203.Contains(code) || kEventBlock204.Contains(code) || kEventBlock205.Contains(code);
}

constexpr bool IsUnlistedEvent(int code)
{
    for (int unlisted : kUnlistedEventCodes) {
        if (code == unlisted)
            return true;
    }
    return false;
}

// The SIM state of kEventSimState meaning "no SIM card". The other states
// are the command object's SIM status words (UniCommCodes.h): the device
// manager sends kSimStatusPresent and kSimStatusNoCodeQuery itself.
constexpr int kSimStateNone = kSimStatusAbsent;

// IDeviceMgr::GetCardType answers with kCardTypeUim, kCardTypeSim or
// kCardTypeUndecided (UniCommCodes.h).

// ---------------------------------------------------------------------------
// Multi-device subscribers: IMultiDeviceEvent::OnMultiDeviceEvent(event, info).

// A device is about to be applied; the answer is read.
constexpr int kMultiEventBeforeApply = 0;
// The current device has changed; the answer is ignored.
constexpr int kMultiEventChanged = 1;
// Any value other than the two below agrees.
constexpr int kMultiAnswerAgree = 0;
// The pass over all subscribers is repeated (two passes at most).
constexpr int kMultiAnswerAskAgain = -1;
// The device is refused; the host gets kNotifyDeviceRefused.
constexpr int kMultiAnswerRefuse = -2;

// ---------------------------------------------------------------------------
// PIN operations of IDeviceMgr: the kind argument, and the result codes that
// the Mobile Broadband path writes into the code out-parameter. On the AT
// path the codes are the detection module's own: kResultNone, kErrNoDevice,
// kErrBusy (UniCommCodes.h) or a +CME ERROR number such as kCmeWrongCode
// (16) or kCmePukRequired (12) (CmeErrors.h).

// PIN1.
constexpr unsigned char kPinKindPin = 0;
// PIN2.
constexpr unsigned char kPinKindPin2 = 1;
// The unblock request was refused (access denied).
constexpr int kPinResultUnblockDenied = 265;
// The modem's PIN object could not be obtained.
constexpr int kPinResultNoPinObject = 266;
// The Mobile Broadband service refused to start the request.
constexpr int kPinResultRequestRefused = 267;

} // namespace dmp
