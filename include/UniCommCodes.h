// The numbers a detection module's command object (ICheckSimRequire and
// IUniComm, DetectDev.h) answers with. The device manager reads some of them
// (it asks again after 14 and 10002) and passes every one on unchanged:
// IDeviceMgr's GetPinState, EnterSimCode and GetPinInfo give the host the
// module's error word, the PIN operations on the AT path its result code,
// GetCardType its card type. The detection modules that come with the
// plug-in (simulated, AT-command, ModemManager) answer with this table; a
// module of another maker may use other numbers where the device manager
// does not read them.
#pragma once

#include "CmeErrors.h"

namespace dmp {

// QueryPinRequest's value: the code the SIM card asks for.
constexpr int kPinRequestNone = 8; // nothing is asked
constexpr int kPinRequestPin = 1;
constexpr int kPinRequestPuk = 2;
constexpr int kPinRequestBlocked = 3; // the PUK is used up: the card is blocked

// GetPinState's state byte: 1 the PIN is asked, 3 the PUK (or the card is
// blocked), 0 nothing (or no card). The second byte is the attempts left.
constexpr unsigned char kPinStateNone = 0;
constexpr unsigned char kPinStatePin = 1;
constexpr unsigned char kPinStatePuk = 3;
// Size of the text buffer GetPinState writes its label into, terminator included.
constexpr int kPinStateTextBytes = 128;

// The error word of a query that failed, and the result code of a code
// operation. A refused code gives the modem's +CME ERROR number
// (CmeErrors.h: 3, 10, 11, 12, 16, 25, 50, 262 ...).
constexpr int kResultNone = 0;           // no failure
constexpr int kErrNoDevice = 4;          // no modem is served, or it has gone
constexpr int kErrSimBusy = kCmeSimBusy; // 14: the SIM card is busy, ask again in a few seconds
constexpr int kErrBusy = 10002;          // not now (the modem did not answer in time), ask again soon
// QueryPinRequest failing with kCmeNoSim (10) or kCmeSimFailure (13) means
// that no code is asked for.

// GetCardType (and IDeviceMgr::GetCardType): every other value counts as a
// SIM card.
constexpr int kCardTypeUim = 1;
constexpr int kCardTypeSim = 2;
constexpr int kCardTypeUndecided = 3; // also the device manager's answer without a command object

// GetSimStatus's status word, which device event 20507 carries as the SIM
// state (kSimStateNone, DeviceMgrPluginSdk.h). Any value not named here is a
// card, as kSimStatusPresent.
constexpr int kSimStatusNoCard = 0;        // no card, as 255
constexpr int kSimStatusPresent = 1;       // a card; the code it asks for is queried
constexpr int kSimStatusNoCodeQuery = 240; // a card whose code request is not asked (notice 14 follows)
constexpr int kSimStatusAbsent = 255;      // no card

} // namespace dmp
