#include "Names.h"

namespace host {

CodeName NoticeName(int notice)
{
    switch (notice) {
    case kNoticePhaseStart:
        return {"PHASE_START", "work on the device begins"};
    case kNoticeNoSim:
        return {"NO_SIM", "no SIM card"};
    case kNoticeNoUim:
        return {"NO_UIM", "no card in the UIM device"};
    case kNoticeSimTimeout:
        return {"SIM_NOT_READY", "the SIM did not become ready in time, or initialisation failed"};
    case kNoticeDeviceList:
        return {"DEVICE_LIST", "a new device list"};
    case kNoticePinRequired:
        return {"PIN_REQUIRED", "the user has to enter the PIN"};
    case kNoticeNoCode:
        return {"NO_CODE_NEEDED", "no code is asked for; initialisation goes on"};
    case kNoticeCodeStillRequired:
        return {"CODE_STILL_REQUIRED", "the SIM still asks for a code"};
    case kNoticePhaseEnd:
        return {"PHASE_END", "a phase has ended"};
    case kNoticeDeviceGone:
        return {"DEVICE_GONE", "the device has gone, or there is no device"};
    case kNoticeSimLocked:
        return {"SIM_LOCKED", "the modem is SIM-locked; a restart may be requested"};
    default:
        // The number stays in the identifier, so unknown codes remain distinguishable: 77 gives
        // "NOTICE_77".
        return {"NOTICE_" + std::to_string(notice), "unknown notice"};
    }
}

CodeName EventName(int code)
{
    // Individually named codes are tested before the blocks below, so a code that also lies in a
    // block keeps its specific name.
    switch (code) {
    case kEventDeviceArrived:
        return {"DEVICE_EVENT_20101", "device event (passed on before initialisation completes)"};
    case kEventDeviceRemoved:
        return {"DEVICE_REMOVED", "the device was removed or rejected"};
    case kEventDeviceSwitched:
        return {"DEVICE_SWITCHED", "the device was switched"};
    case kEventDeviceRejected:
        return {"DEVICE_REJECTED", "the device was rejected"};
    case kEventSimState:
        return {"SIM_STATE", "the SIM state changed"};
    case kEventInitComplete:
        return {"INIT_COMPLETE", "initialisation is complete"};
    // Has the same meaning as kEventDeviceRejected but its own identifier, so output shows which
    // of the two codes arrived.
    case kEventDeviceRejected2:
        return {"DEVICE_REJECTED_2", "the device was rejected"};
    default:
        break;
    }
    // Codes in a block share one meaning and differ by the number in the identifier. The first
    // block that contains the code decides, so the order would matter if blocks overlapped.
    if (dmp::kEventBlock200.Contains(code))
        return {"MODEM_STATUS_" + std::to_string(code), "modem status event"};
    if (dmp::kEventBlock204.Contains(code))
        return {"MODEM_EVENT_" + std::to_string(code), "modem event"};
    if (dmp::kEventBlock205.Contains(code))
        return {"SIM_EVENT_" + std::to_string(code), "SIM event"};
    return {"EVENT_" + std::to_string(code), "device event"};
}

CodeName NotifyName(int code)
{
    switch (code) {
    case kNotifyChoiceNeeded:
        // The meaning names the command the user has to type, so it must change along with that
        // command.
        return {"CHOOSE_DEVICE", "several devices and no remembered choice: choose one with use PORT"};
    case kNotifyDeviceRefused:
        return {"DEVICE_REFUSED", "a subscriber refused the device"};
    default:
        return {"NOTIFY_" + std::to_string(code), "notice for the host"};
    }
}

std::string PinResultMeaning(int code)
{
    switch (code) {
    case dmp::kPinResultUnblockDenied:
        return "the unblock request was refused (access denied)";
    case dmp::kPinResultNoPinObject:
        return "the modem's PIN object could not be obtained (or no such PIN kind)";
    case dmp::kPinResultRequestRefused:
        return "the Mobile Broadband service refused to start the request";
    case dmp::kResultNone:
        return "no code given";
    case dmp::kCmeNotAllowed:
        return "not allowed now: the card does not ask for this";
    case dmp::kErrNoDevice: // also kCmeNotSupported
        return "no device, or the modem does not support the command";
    case dmp::kCmeNoSim:
        return "no SIM card";
    case dmp::kCmePinRequired:
        return "enter the PIN first";
    case dmp::kCmePukRequired:
        return "the code is blocked: the PUK is asked";
    case dmp::kCmeSimFailure:
        return "the SIM card fails";
    case dmp::kErrSimBusy:
        return "the SIM card is busy: try again";
    case dmp::kCmeWrongCode:
        return "incorrect code";
    case dmp::kCmeBadNewCode:
        return "the new code is not 4 to 8 digits";
    case dmp::kCmeBadParameters:
        return "unknown code kind";
    case dmp::kCmeSimBlocked:
        return "the PUK is used up: the card is blocked for good";
    case dmp::kErrBusy:
        return "the modem did not answer in time: try again";
    default:
        return "unknown code";
    }
}

} // namespace host
