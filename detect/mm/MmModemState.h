// What the module knows of one modem object of ModemManager (its
// properties, copied on the GLib thread whenever they change) and the
// answers of the SIM face worked out from it, without a call to the daemon.
#pragma once

#include <map>
#include <string>

namespace mmdev {

enum class SimCall { SendPin, SendPuk, EnablePin, DisablePin, ChangePin };

struct ModemSnapshot {
    std::string strPath;    // the object path (changes when the daemon probes the modem again)
    std::string strSimPath; // the SIM object's path; empty or "/" when none
    std::string strDevice;  // the physical device
    std::string strPrimaryPort;
    std::string strModel;
    std::string strManufacturer;
    std::string strEquipmentId;
    int nState = 0;                          // MMModemState
    unsigned nFailedReason = 0;              // MMModemStateFailedReason
    unsigned nUnlockRequired = 0;            // MMModemLock (0: not known yet)
    unsigned nCapabilities = 0;              // current capabilities, MMModemCapability bits
    std::map<unsigned, unsigned> mapRetries; // MMModemLock -> attempts left
    int nFacilityLocks = -1;                 // enabled facility locks (MMModem3gppFacility), -1 not known
};

// The modem's stable key: the physical device, or for a virtual device (a
// path under /dev) its primary port; the USB path is the key's last part
// without an interface suffix (".../1-3:1.0" -> "1-3").
std::string ModemKey(const ModemSnapshot& modem);
std::string UsbPathOf(const std::string& key);
// The USB interface number at the end of the key (":1.2" -> 2), else 0.
int InterfaceOf(const std::string& key);

// The device identifier of the product record: the model, else the
// manufacturer, else the equipment identifier; at most 127 bytes.
std::string DeviceIdOf(const ModemSnapshot& modem);

// The answers, in the command object's numbers (UniCommCodes.h). Each
// returns false with error set when the modem cannot tell now.
bool SimStatusOf(const ModemSnapshot& modem, int& status, int& error);
bool IsSimReadyOf(const ModemSnapshot& modem);
bool PinRequestOf(const ModemSnapshot& modem, int& value, int& error);
bool PinStateOf(const ModemSnapshot& modem, unsigned char& state, unsigned char& attempts, std::string& text,
                int& error);
// pinEnabled: what the module knows of the PIN's lock (PinLockKnowledge);
// while it knows nothing the PIN's info is not known either.
bool PinInfoOf(const ModemSnapshot& modem, int pinEnabled, int kind, int& pinAttempts, int& pukAttempts, bool& enabled,
               int& error);
bool LockStateOf(const ModemSnapshot& modem, int& state, int& error);
int CardTypeOf(const ModemSnapshot& modem);
// Attempts left of a code (kind 0 PIN, 1 PIN2; puk: its unblocking key);
// the full count (3, 10) while the daemon has not told them.
int AttemptsOf(const ModemSnapshot& modem, int kind, bool puk);

// Whether the SIM's PIN lock is on, from what the module has seen of one
// modem: the SIM asking for its PIN or PUK proves it on; the daemon's SIM
// facility lock tells it, except that a first "off" does not overrule the
// SIM having asked (a daemon that could not read the locks says none); every
// later change of the daemon's word and the module's own enable or disable
// set it.
struct PinLockKnowledge {
    int nEnabled = -1;  // 1 on, 0 off, -1 not known
    int nDaemonSc = -1; // the daemon's SIM facility lock when last seen: 1, 0, -1 not seen
};
void ObservePinLock(PinLockKnowledge& knowledge, const ModemSnapshot& modem);
// A code operation the daemon accepted, made on the modem as it was before
// (a PIN2 asked: the call reached the PIN2, not the PIN).
void PinLockAfter(PinLockKnowledge& knowledge, const ModemSnapshot& before, SimCall call);

// The modem as the daemon left it after answering that the PUK is asked
// (it drops the modem then and probes it again): locked, asking for the PUK,
// no PIN attempts left.
ModemSnapshot PukAskedOf(const ModemSnapshot& before);

// Which SIM call a code operation of the given kind is, or why it cannot be
// made: the PIN2 only where the daemon asks for it (its Sim object has no
// other way to reach it).
enum class CodeOp { Verify, Unblock, Enable, Disable, Change };
bool SimCallFor(const ModemSnapshot& modem, CodeOp op, int kind, SimCall& call, int& refusal);

} // namespace mmdev
