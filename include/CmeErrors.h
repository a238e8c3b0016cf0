// The +CME ERROR numbers (3GPP TS 27.007) that the detection modules read
// from a modem and answer refused code operations with, so that a host sees
// one table from the emulated modems and from real ones. A module passes on
// any other number a modem reports; docs/host-guide.md lists their meaning,
// and kCmeTable gives the verbose text of each (what a modem answers after
// AT+CMEE=2).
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
constexpr int kCmeUnknown = 100;
constexpr int kCmeSimBlocked = 262; // the number modems give a card whose PUK is used up

struct CmeEntry {
    int nCode;
    const char* pszText;
};

// Every number with its verbose text. Modems differ in letter case, so texts
// are compared without it.
constexpr CmeEntry kCmeTable[] = {
    {0, "phone failure"},
    {1, "no connection to phone"},
    {2, "phone-adaptor link reserved"},
    {kCmeNotAllowed, "operation not allowed"},
    {kCmeNotSupported, "operation not supported"},
    {5, "PH-SIM PIN required"},
    {6, "PH-FSIM PIN required"},
    {7, "PH-FSIM PUK required"},
    {kCmeNoSim, "SIM not inserted"},
    {kCmePinRequired, "SIM PIN required"},
    {kCmePukRequired, "SIM PUK required"},
    {kCmeSimFailure, "SIM failure"},
    {kCmeSimBusy, "SIM busy"},
    {15, "SIM wrong"},
    {kCmeWrongCode, "incorrect password"},
    {17, "SIM PIN2 required"},
    {18, "SIM PUK2 required"},
    {20, "memory full"},
    {21, "invalid index"},
    {22, "not found"},
    {23, "memory failure"},
    {24, "text string too long"},
    {kCmeBadNewCode, "invalid characters in text string"},
    {26, "dial string too long"},
    {27, "invalid characters in dial string"},
    {30, "no network service"},
    {31, "network timeout"},
    {32, "network not allowed - emergency calls only"},
    {40, "network personalization PIN required"},
    {41, "network personalization PUK required"},
    {42, "network subset personalization PIN required"},
    {43, "network subset personalization PUK required"},
    {44, "service provider personalization PIN required"},
    {45, "service provider personalization PUK required"},
    {46, "corporate personalization PIN required"},
    {47, "corporate personalization PUK required"},
    {kCmeBadParameters, "incorrect parameters"},
    {kCmeUnknown, "unknown"},
    {kCmeSimBlocked, "SIM blocked"},
};

// The verbose text of a number; null for a number the table does not hold.
inline const char* CmeText(int code)
{
    for (const CmeEntry& entry : kCmeTable) {
        if (entry.nCode == code)
            return entry.pszText;
    }
    return nullptr;
}

} // namespace dmp
