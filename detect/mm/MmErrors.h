// The one table from ModemManager's answers to the command object's result
// codes: the D-Bus error names of a refused call, and the failures of the
// call itself (time-out, no daemon). The codes are the AT module's (+CME
// ERROR numbers, UniCommCodes.h), so the plug-in sees one set of numbers
// whichever module serves it. docs/modemmanager.md shows the same table.
#pragma once

#include <string>

namespace mmdev {

// What a code operation's failure tells besides its code.
enum class MmAttempts {
    None, // no attempts are reported
    Code, // the attempts left of the code tried (the PIN, or the PUK when unblocking)
    Zero, // none left: the PIN is blocked (the PUK is asked)
};

struct MmErrorEntry {
    const char* pszName; // the D-Bus error name, or a failure of the call ("timeout", "no-daemon", ...)
    int nCode;
    MmAttempts attempts;
};

// The code for a D-Bus error name (or one of the call failures); an unknown
// name gives 100 (unknown), as an unknown +CME ERROR does.
MmErrorEntry MmErrorFor(const std::string& name);

// The daemon's answer that the PUK is asked (it then drops the modem and probes it again).
constexpr const char* kMmSimPuk = "org.freedesktop.ModemManager1.Error.MobileEquipment.SimPuk";

// The names of the call's own failures.
constexpr const char* kMmTimeout = "timeout";     // no answer within the call's limit
constexpr const char* kMmNoDaemon = "no-daemon";  // ModemManager is not on the bus
constexpr const char* kMmNoModem = "no-modem";    // the modem is not (or no longer) there
constexpr const char* kMmCancelled = "cancelled"; // the module is being released

// The whole table, for the tests and the documentation.
const MmErrorEntry* MmErrorTable(int& count);

} // namespace mmdev
