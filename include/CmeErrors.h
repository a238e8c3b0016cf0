// The +CME ERROR numbers (3GPP TS 27.007) that the detection modules read
// from a modem and answer refused code operations with, so that a host sees
// one table from the emulated modems and from real ones. A module passes on
// any other number a modem reports; docs/host-guide.md lists their meaning.
#pragma once

namespace dmp {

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

} // namespace dmp
