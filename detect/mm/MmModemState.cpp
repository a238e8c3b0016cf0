#include "MmModemState.h"

#include <ModemManager.h>

#include "CmeErrors.h"
#include "UniCommCodes.h"

namespace mmdev {
namespace {

constexpr int kFullPin = 3;
constexpr int kFullPuk = 10;

bool HasSim(const ModemSnapshot& modem)
{
    return !modem.strSimPath.empty() && modem.strSimPath != "/";
}

bool IsPersonalisation(unsigned lock)
{
    return lock >= MM_MODEM_LOCK_PH_SP_PIN && lock <= MM_MODEM_LOCK_PH_NETSUB_PUK;
}

// The state is not settled: the daemon is still probing or initialising and
// has not told the lock yet.
bool Unsettled(const ModemSnapshot& modem)
{
    if (modem.nState == MM_MODEM_STATE_FAILED)
        return false;
    if (modem.nState >= MM_MODEM_STATE_LOCKED)
        return false;
    return modem.nUnlockRequired == MM_MODEM_LOCK_UNKNOWN || !HasSim(modem);
}

bool NoSim(const ModemSnapshot& modem)
{
    return modem.nState == MM_MODEM_STATE_FAILED;
}

unsigned LockOf(int kind, bool puk)
{
    if (kind == 1)
        return puk ? MM_MODEM_LOCK_SIM_PUK2 : MM_MODEM_LOCK_SIM_PIN2;
    return puk ? MM_MODEM_LOCK_SIM_PUK : MM_MODEM_LOCK_SIM_PIN;
}

} // namespace

std::string ModemKey(const ModemSnapshot& modem)
{
    if (modem.strDevice.empty() || modem.strDevice.compare(0, 5, "/dev/") == 0)
        return modem.strPrimaryPort.empty() ? modem.strDevice : modem.strPrimaryPort;
    return modem.strDevice;
}

std::string UsbPathOf(const std::string& key)
{
    const size_t slash = key.rfind('/');
    std::string last = slash == std::string::npos ? key : key.substr(slash + 1);
    const size_t colon = last.find(':');
    return colon == std::string::npos ? last : last.substr(0, colon);
}

int InterfaceOf(const std::string& key)
{
    const size_t colon = key.rfind(':');
    if (colon == std::string::npos || key.find('/', colon) != std::string::npos)
        return 0;
    const size_t dot = key.find('.', colon);
    if (dot == std::string::npos || dot + 1 >= key.size() || key.size() - dot > 4)
        return 0;
    int value = 0;
    for (size_t i = dot + 1; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9')
            return 0;
        value = value * 10 + (key[i] - '0');
    }
    return value;
}

std::string DeviceIdOf(const ModemSnapshot& modem)
{
    std::string id = !modem.strModel.empty()          ? modem.strModel
                     : !modem.strManufacturer.empty() ? modem.strManufacturer
                                                      : modem.strEquipmentId;
    return id.substr(0, 127);
}

int AttemptsOf(const ModemSnapshot& modem, int kind, bool puk)
{
    auto it = modem.mapRetries.find(LockOf(kind, puk));
    if (it == modem.mapRetries.end())
        return puk ? kFullPuk : kFullPin;
    return it->second > 255 ? 255 : static_cast<int>(it->second);
}

bool SimStatusOf(const ModemSnapshot& modem, int& status, int& error)
{
    if (NoSim(modem)) {
        // No card, or a card that fails: the same for the plug-in.
        status = dmp::kSimStatusAbsent;
        error = 0;
        return true;
    }
    if (Unsettled(modem)) {
        error = dmp::kErrSimBusy;
        return false;
    }
    status = dmp::kSimStatusPresent;
    error = 0;
    return true;
}

bool IsSimReadyOf(const ModemSnapshot& modem)
{
    return !Unsettled(modem);
}

bool PinRequestOf(const ModemSnapshot& modem, int& value, int& error)
{
    if (NoSim(modem)) {
        error = dmp::kCmeNoSim;
        return false;
    }
    if (Unsettled(modem)) {
        error = dmp::kErrSimBusy;
        return false;
    }
    error = 0;
    switch (modem.nUnlockRequired) {
    case MM_MODEM_LOCK_SIM_PIN:
        value = dmp::kPinRequestPin;
        break;
    case MM_MODEM_LOCK_SIM_PUK:
        value = AttemptsOf(modem, 0, true) == 0 ? dmp::kPinRequestBlocked : dmp::kPinRequestPuk;
        break;
    default:
        // None, or a code that is not asked at power-on (PIN2, PUK2, personalisation).
        value = dmp::kPinRequestNone;
        break;
    }
    return true;
}

bool PinStateOf(const ModemSnapshot& modem, unsigned char& state, unsigned char& attempts, std::string& text,
                int& error)
{
    error = 0;
    if (NoSim(modem)) {
        state = dmp::kPinStateNone;
        attempts = 0;
        text = "NO SIM";
        return true;
    }
    if (Unsettled(modem)) {
        error = dmp::kErrSimBusy;
        return false;
    }
    switch (modem.nUnlockRequired) {
    case MM_MODEM_LOCK_SIM_PIN:
        state = dmp::kPinStatePin;
        attempts = static_cast<unsigned char>(AttemptsOf(modem, 0, false));
        text = "SIM PIN";
        return true;
    case MM_MODEM_LOCK_SIM_PUK:
        state = dmp::kPinStatePuk;
        attempts = static_cast<unsigned char>(AttemptsOf(modem, 0, true));
        text = attempts == 0 ? "SIM BLOCKED" : "SIM PUK";
        return true;
    default:
        state = dmp::kPinStateNone;
        attempts = static_cast<unsigned char>(AttemptsOf(modem, 0, false));
        text = "READY";
        return true;
    }
}

bool PinInfoOf(const ModemSnapshot& modem, int pinEnabled, int kind, int& pinAttempts, int& pukAttempts, bool& enabled,
               int& error)
{
    if (kind != 0 && kind != 1) {
        error = dmp::kCmeBadParameters;
        return false;
    }
    if (NoSim(modem)) {
        error = dmp::kCmeNoSim;
        return false;
    }
    if (Unsettled(modem)) {
        error = dmp::kErrSimBusy;
        return false;
    }
    if (kind == 0) {
        const bool asked =
            modem.nUnlockRequired == MM_MODEM_LOCK_SIM_PIN || modem.nUnlockRequired == MM_MODEM_LOCK_SIM_PUK;
        if (!asked && pinEnabled < 0) {
            // Never a guess: "off" only when someone said so.
            error = dmp::kErrSimBusy;
            return false;
        }
        enabled = asked || pinEnabled == 1;
    } else {
        enabled = true;
    }
    pinAttempts = AttemptsOf(modem, kind, false);
    pukAttempts = AttemptsOf(modem, kind, true);
    error = 0;
    return true;
}

void ObservePinLock(PinLockKnowledge& knowledge, const ModemSnapshot& modem)
{
    if (modem.nUnlockRequired == MM_MODEM_LOCK_SIM_PIN || modem.nUnlockRequired == MM_MODEM_LOCK_SIM_PUK)
        knowledge.nEnabled = 1;
    if (modem.nFacilityLocks < 0)
        return;
    const int sc = (modem.nFacilityLocks & MM_MODEM_3GPP_FACILITY_SIM) != 0 ? 1 : 0;
    if (sc == knowledge.nDaemonSc)
        return;
    if (knowledge.nDaemonSc >= 0 || sc == 1 || knowledge.nEnabled < 0)
        knowledge.nEnabled = sc;
    knowledge.nDaemonSc = sc;
}

void PinLockAfter(PinLockKnowledge& knowledge, const ModemSnapshot& before, SimCall call)
{
    if (before.nUnlockRequired == MM_MODEM_LOCK_SIM_PIN2 || before.nUnlockRequired == MM_MODEM_LOCK_SIM_PUK2)
        return;
    switch (call) {
    case SimCall::SendPin:
    case SimCall::SendPuk: // a PIN was asked, and stays on after the PUK
    case SimCall::EnablePin:
        knowledge.nEnabled = 1;
        break;
    case SimCall::DisablePin:
        knowledge.nEnabled = 0;
        break;
    case SimCall::ChangePin:
        break;
    }
}

bool LockStateOf(const ModemSnapshot& modem, int& state, int& error)
{
    // 2: the network lock; 1: another personalisation lock; 0: neither.
    if (Unsettled(modem)) {
        error = dmp::kErrSimBusy;
        return false;
    }
    error = 0;
    const unsigned lock = modem.nUnlockRequired;
    if (lock == MM_MODEM_LOCK_PH_NET_PIN || lock == MM_MODEM_LOCK_PH_NET_PUK)
        state = 2;
    else
        state = IsPersonalisation(lock) ? 1 : 0;
    return true;
}

int CardTypeOf(const ModemSnapshot& modem)
{
    const unsigned gpp =
        MM_MODEM_CAPABILITY_GSM_UMTS | MM_MODEM_CAPABILITY_LTE | MM_MODEM_CAPABILITY_5GNR | MM_MODEM_CAPABILITY_TDS;
    if (modem.nCapabilities & gpp)
        return dmp::kCardTypeSim;
    if (modem.nCapabilities & MM_MODEM_CAPABILITY_CDMA_EVDO)
        return dmp::kCardTypeUim;
    return dmp::kCardTypeUndecided;
}

ModemSnapshot PukAskedOf(const ModemSnapshot& before)
{
    ModemSnapshot modem = before;
    modem.nState = MM_MODEM_STATE_LOCKED;
    modem.nUnlockRequired = MM_MODEM_LOCK_SIM_PUK;
    modem.mapRetries[MM_MODEM_LOCK_SIM_PIN] = 0;
    return modem;
}

bool SimCallFor(const ModemSnapshot& modem, CodeOp op, int kind, SimCall& call, int& refusal)
{
    if (kind != 0 && kind != 1) {
        refusal = dmp::kCmeBadParameters;
        return false;
    }
    if (NoSim(modem)) {
        refusal = dmp::kCmeNoSim;
        return false;
    }
    if (kind == 1) {
        // The daemon reaches the PIN2 only while it asks for it: SendPin and
        // SendPuk answer whichever code is asked.
        if (op == CodeOp::Verify && modem.nUnlockRequired == MM_MODEM_LOCK_SIM_PIN2) {
            call = SimCall::SendPin;
            return true;
        }
        if (op == CodeOp::Unblock && modem.nUnlockRequired == MM_MODEM_LOCK_SIM_PUK2) {
            call = SimCall::SendPuk;
            return true;
        }
        refusal = dmp::kCmeNotSupported;
        return false;
    }
    switch (op) {
    case CodeOp::Verify:
        call = SimCall::SendPin;
        break;
    case CodeOp::Unblock:
        call = SimCall::SendPuk;
        break;
    case CodeOp::Enable:
        call = SimCall::EnablePin;
        break;
    case CodeOp::Disable:
        call = SimCall::DisablePin;
        break;
    case CodeOp::Change:
        call = SimCall::ChangePin;
        break;
    }
    return true;
}

} // namespace mmdev
