// The numbers a detection module's command object answers with, shared by
// every detection module (the simulator and the AT module), so that the
// plug-in sees the same table whichever module serves it. Code operations
// fail with +CME ERROR style numbers (see AtCme.h and the SIM card model).
#pragma once

namespace unicomm {

// QueryPinRequest: 8 means nothing is asked.
constexpr int kPinRequestNone = 8;
constexpr int kPinRequestPin = 1;
constexpr int kPinRequestPuk = 2;
constexpr int kPinRequestBlocked = 3;

// Code states of GetPinState: 1 the PIN is asked, 3 the PUK (or the card is blocked).
constexpr unsigned char kPinStateNone = 0;
constexpr unsigned char kPinStatePin = 1;
constexpr unsigned char kPinStatePuk = 3;

// Errors of the queries: 4 no device, 14 the SIM is busy (ask again in a
// second), 10002 not now (ask again soon).
constexpr int kErrNoDevice = 4;
constexpr int kErrSimBusy = 14;
constexpr int kErrBusy = 10002;

// GetCardType: 1 a UIM card, 2 a SIM card, 3 undecided.
constexpr int kCardUim = 1;
constexpr int kCardSim = 2;
constexpr int kCardUndecided = 3;

// GetSimStatus: 0 and 255 mean no card.
constexpr int kSimStatusPresent = 1;
constexpr int kSimStatusAbsent = 255;

} // namespace unicomm
