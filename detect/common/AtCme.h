// The +CME ERROR numbers the AT module reads and answers with. The SIM card
// model of the simulator answers with the same numbers, taken from here, so
// the plug-in sees one table from the simulator and from a modem.
#pragma once

namespace atdev {

constexpr int kCmeNotAllowed = 3;
constexpr int kCmeNotSupported = 4;
constexpr int kCmeNoSim = 10;
constexpr int kCmePinRequired = 11;
constexpr int kCmePukRequired = 12;
constexpr int kCmeSimFailure = 13;
constexpr int kCmeSimBusy = 14;
constexpr int kCmeWrongCode = 16;
constexpr int kCmeBadNewCode = 25; // the new code is not 4 to 8 digits
constexpr int kCmeBadParameters = 50;
constexpr int kCmeSimBlocked = 262;

} // namespace atdev
