// The ModemManager module's logic without the daemon: the error table, the
// SIM face's answers from a modem's properties, the outcome of a code
// operation, and the keys and numbers of the devices.
#include <gtest/gtest.h>

#include <ModemManager.h>

#include "AtCsim.h"
#include "MmCommandObject.h"
#include "MmDetectDev.h"
#include "MmErrors.h"
#include "MmModemState.h"

using namespace mmdev;

namespace {

// Builds the modem that most tests start from. The state stays LOCKED whatever lock is passed,
// even MM_MODEM_LOCK_NONE, so a test that depends on the state must set it afterwards. Facility
// locks are not filled in here either.
ModemSnapshot Locked(unsigned lock)
{
    ModemSnapshot modem;
    modem.strPath = "/org/freedesktop/ModemManager1/Modem/0";
    modem.strSimPath = "/org/freedesktop/ModemManager1/SIM/0";
    modem.strDevice = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3";
    modem.strPrimaryPort = "ttyUSB2";
    modem.strModel = "ACME K300";
    modem.nState = MM_MODEM_STATE_LOCKED;
    modem.nUnlockRequired = lock;
    modem.nCapabilities = MM_MODEM_CAPABILITY_GSM_UMTS | MM_MODEM_CAPABILITY_LTE;
    // The four counts all differ, so an expected number shows which counter was read: 2 can only
    // be the PIN's and 9 only the PUK's.
    modem.mapRetries = {{MM_MODEM_LOCK_SIM_PIN, 2},
                        {MM_MODEM_LOCK_SIM_PUK, 9},
                        {MM_MODEM_LOCK_SIM_PIN2, 3},
                        {MM_MODEM_LOCK_SIM_PUK2, 10}};
    return modem;
}

} // namespace

TEST(MmErrorTable, DaemonErrorsMapToTheAtModulesCodes)
{
    struct Case {
        const char* name;
        int code;
        // Where the attempts left come from: Code means the counter of the code just entered, Zero
        // means none are left whatever the counters say.
        MmAttempts attempts;
    };
    // Several names share a code: SimBusy and InProgress both give 14, and NoReply gives 10002
    // just like the plain word "timeout". The words without dots cannot be D-Bus error names,
    // which need at least two dotted parts, so they cannot clash with one. A name outside the
    // table gets 100.
    const Case cases[] = {
        {"org.freedesktop.ModemManager1.Error.MobileEquipment.IncorrectPassword", 16, MmAttempts::Code},
        {"org.freedesktop.ModemManager1.Error.MobileEquipment.SimPuk", 12, MmAttempts::Zero},
        {"org.freedesktop.ModemManager1.Error.MobileEquipment.SimNotInserted", 10, MmAttempts::None},
        {"org.freedesktop.ModemManager1.Error.MobileEquipment.SimBusy", 14, MmAttempts::None},
        {"org.freedesktop.ModemManager1.Error.MobileEquipment.SimFailure", 13, MmAttempts::None},
        {"org.freedesktop.ModemManager1.Error.MobileEquipment.NotAllowed", 3, MmAttempts::None},
        {"org.freedesktop.ModemManager1.Error.MobileEquipment.NotSupported", 4, MmAttempts::None},
        {"org.freedesktop.ModemManager1.Error.Core.WrongState", 3, MmAttempts::None},
        {"org.freedesktop.ModemManager1.Error.Core.Unsupported", 4, MmAttempts::None},
        {"org.freedesktop.ModemManager1.Error.Core.InProgress", 14, MmAttempts::None},
        {"org.freedesktop.DBus.Error.NoReply", 10002, MmAttempts::None},
        {"org.freedesktop.DBus.Error.ServiceUnknown", 4, MmAttempts::None},
        {"org.freedesktop.DBus.Error.UnknownObject", 4, MmAttempts::None},
        {"timeout", 10002, MmAttempts::None},
        {"no-daemon", 4, MmAttempts::None},
        {"no-modem", 4, MmAttempts::None},
        {"org.example.Something.Else", 100, MmAttempts::None},
        {"", 100, MmAttempts::None},
    };
    for (const Case& c : cases) {
        const MmErrorEntry entry = MmErrorFor(c.name);
        EXPECT_EQ(entry.nCode, c.code) << c.name;
        EXPECT_EQ(entry.attempts, c.attempts) << c.name;
    }
}

// Compares each pair of entries once. Two entries with one name could carry different codes, and
// the answer would then hang on the order of the table.
TEST(MmErrorTable, EveryNameIsListedOnce)
{
    int count = 0;
    const MmErrorEntry* table = MmErrorTable(count);
    // With an empty table the loops below would check nothing and the test would pass.
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j)
            EXPECT_STRNE(table[i].pszName, table[j].pszName);
    }
}

// Runs the same modem through the request, the PIN state and the SIM status, changing only the
// lock.
TEST(MmModemState, SimFaceAnswersFromTheLock)
{
    struct Case {
        unsigned lock;
        int request;
        unsigned char state;
        unsigned char attempts;
        const char* text;
    };
    // Only the PIN and PUK locks change the answers. With PIN2 or a network lock asked, the SIM
    // face still says READY with request 8 and state 0, and the attempts are the PIN's 2. With the
    // PUK asked they switch to the PUK's 9.
    const Case cases[] = {
        {MM_MODEM_LOCK_NONE, 8, 0, 2, "READY"},       {MM_MODEM_LOCK_SIM_PIN, 1, 1, 2, "SIM PIN"},
        {MM_MODEM_LOCK_SIM_PUK, 2, 3, 9, "SIM PUK"},  {MM_MODEM_LOCK_SIM_PIN2, 8, 0, 2, "READY"},
        {MM_MODEM_LOCK_PH_NET_PIN, 8, 0, 2, "READY"},
    };
    for (const Case& c : cases) {
        const ModemSnapshot modem = Locked(c.lock);
        int value = 0;
        int error = -1;
        ASSERT_TRUE(PinRequestOf(modem, value, error)) << c.lock;
        EXPECT_EQ(value, c.request) << c.lock;
        // 0xEE is in no row, so an output that was never written fails the comparison.
        unsigned char state = 0xEE;
        unsigned char attempts = 0xEE;
        std::string text;
        ASSERT_TRUE(PinStateOf(modem, state, attempts, text, error)) << c.lock;
        EXPECT_EQ(state, c.state) << c.lock;
        EXPECT_EQ(attempts, c.attempts) << c.lock;
        EXPECT_EQ(text, c.text) << c.lock;
        int status = 0;
        ASSERT_TRUE(SimStatusOf(modem, status, error));
        // The status is 1 and the SIM counts as ready in each row, also while the PIN or PUK is
        // asked: both tell that the card is there, not that it is unlocked.
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(IsSimReadyOf(modem));
    }
}

// What the module knows of the PIN's lock after a run of events: the
// daemon's properties seen (the lock asked, its SIM facility lock) and the
// module's own accepted calls.
TEST(MmModemState, PinLockKnownFromWhatWasSeen)
{
    constexpr int kNotSeen = -1;
    constexpr int kOff = 0;
    // The facility locks are a bit mask; this is the bit that stands for the SIM's PIN lock.
    constexpr int kSc = MM_MODEM_3GPP_FACILITY_SIM;
    struct Step {
        bool bCall;     // an accepted call, else the daemon's properties seen
        unsigned lock;  // the lock asked (before the call, for a call)
        int facilities; // the daemon's facility locks (-1: no 3GPP interface)
        // Read only when bCall is set; in the observing steps SendPin is just a filler.
        SimCall call;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // 1 is on, 0 is off and -1 is not known.
        int enabled;
    };
    const Step pinAsked{false, MM_MODEM_LOCK_SIM_PIN, kOff, SimCall::SendPin};
    const Step noneOff{false, MM_MODEM_LOCK_NONE, kOff, SimCall::SendPin};
    const Step noneOn{false, MM_MODEM_LOCK_NONE, kSc, SimCall::SendPin};
    // Carries the lock from before the call, because that tells which code SendPin was for: the
    // same call with SIM_PIN2 asked says nothing about the PIN, as the last case shows.
    const Step pinSent{true, MM_MODEM_LOCK_SIM_PIN, kOff, SimCall::SendPin};
    const Step disabled{true, MM_MODEM_LOCK_NONE, kSc, SimCall::DisablePin};
    const Step enabled{true, MM_MODEM_LOCK_NONE, kOff, SimCall::EnablePin};
    // The daemon's "off" is believed when nothing else is known or when it said "on" before, as in
    // noneOn, noneOff giving 0. It does not override a PIN that was seen asked or was enabled
    // here: pinAsked, pinSent, noneOff stays 1. After a disable here, a repeated "on" is taken as
    // out of date, so noneOn, disabled, noneOn gives 0.
    const Case cases[] = {
        {"PIN entered, the daemon read no locks", {pinAsked, pinSent, noneOff}, 1},
        {"PUK asked", {{false, MM_MODEM_LOCK_SIM_PUK, kOff, SimCall::SendPin}, noneOff}, 1},
        {"never asked, the daemon says off", {noneOff}, 0},
        {"the daemon says on", {noneOn}, 1},
        {"disabled here, the daemon not told yet", {noneOn, disabled, noneOn}, 0},
        {"disabled here, then the daemon says so", {noneOn, disabled, noneOn, noneOff}, 0},
        {"disabled by another client", {noneOn, noneOff}, 0},
        {"enabled here, the daemon read no locks", {noneOff, enabled, noneOff}, 1},
        {"enabled by another client", {noneOff, noneOn}, 1},
        {"no 3GPP interface", {{false, MM_MODEM_LOCK_NONE, kNotSeen, SimCall::SendPin}}, -1},
        {"a PIN2 verified", {{true, MM_MODEM_LOCK_SIM_PIN2, kNotSeen, SimCall::SendPin}}, -1},
    };
    for (const Case& c : cases) {
        // Starts afresh for each case and is the only thing carried from step to step; the
        // snapshots are built anew each time.
        PinLockKnowledge knowledge;
        for (const Step& step : c.steps) {
            ModemSnapshot modem = Locked(step.lock);
            modem.nFacilityLocks = step.facilities;
            if (step.bCall)
                PinLockAfter(knowledge, modem, step.call);
            else
                ObservePinLock(knowledge, modem);
        }
        EXPECT_EQ(knowledge.nEnabled, c.enabled) << c.name;
        // The PIN's info says enabled or disabled only when it is known.
        ModemSnapshot ready = Locked(MM_MODEM_LOCK_NONE);
        // This is the modem's own state, not the PIN's. It replaces the LOCKED that the helper
        // sets, so that the answer below hangs on the knowledge passed in.
        ready.nState = MM_MODEM_STATE_DISABLED;
        int pin = 0;
        int puk = 0;
        bool on = false;
        int error = -1;
        const bool known = PinInfoOf(ready, knowledge.nEnabled, 0, pin, puk, on, error);
        // Not known (-1) must come out as a failure with error 14, not as a PIN reported off.
        EXPECT_EQ(known, c.enabled >= 0) << c.name;
        if (known)
            EXPECT_EQ(on, c.enabled == 1) << c.name;
        else
            EXPECT_EQ(error, 14) << c.name;
    }
    // While the PIN is asked it is on, whatever was known before.
    int pin = 0;
    int puk = 0;
    bool on = false;
    int error = -1;
    // The knowledge passed in says off (0), yet the lock being asked wins. The counts are the
    // helper's 2 and 9.
    ASSERT_TRUE(PinInfoOf(Locked(MM_MODEM_LOCK_SIM_PIN), 0, 0, pin, puk, on, error));
    EXPECT_TRUE(on);
    EXPECT_EQ(pin, 2);
    EXPECT_EQ(puk, 9);
}

TEST(MmModemState, PukWithNoAttemptsLeftIsBlocked)
{
    ModemSnapshot modem = Locked(MM_MODEM_LOCK_SIM_PUK);
    // The lock asked is still the PUK; only its counter at 0 turns request 2 into 3 and the text
    // "SIM PUK" into "SIM BLOCKED". The state is 3 in both cases.
    modem.mapRetries[MM_MODEM_LOCK_SIM_PUK] = 0;
    int value = 0;
    int error = 0;
    ASSERT_TRUE(PinRequestOf(modem, value, error));
    EXPECT_EQ(value, 3);
    unsigned char state = 0;
    // Starts at 1 so that the expected 0 has to be written by the call.
    unsigned char attempts = 1;
    std::string text;
    ASSERT_TRUE(PinStateOf(modem, state, attempts, text, error));
    EXPECT_EQ(state, 3);
    EXPECT_EQ(attempts, 0);
    EXPECT_EQ(text, "SIM BLOCKED");
}

TEST(MmModemState, MissingSimAndUnsettledModem)
{
    ModemSnapshot none = Locked(MM_MODEM_LOCK_UNKNOWN);
    none.nState = MM_MODEM_STATE_FAILED;
    none.nFailedReason = MM_MODEM_STATE_FAILED_REASON_SIM_MISSING;
    // D-Bus object paths cannot be empty, so "/" stands for no SIM object.
    none.strSimPath = "/";
    int status = 0;
    int error = -1;
    ASSERT_TRUE(SimStatusOf(none, status, error));
    // A missing SIM is a valid answer for the status, which succeeds with 255, but a failure with
    // error 10 for the PIN request below.
    EXPECT_EQ(status, 255);
    int value = 0;
    EXPECT_FALSE(PinRequestOf(none, value, error));
    EXPECT_EQ(error, 10);

    // The SIM path is still set here, so it is the unknown lock during initialising that makes the
    // answers fail with 14, meaning try later rather than no SIM.
    ModemSnapshot probing = Locked(MM_MODEM_LOCK_UNKNOWN);
    probing.nState = MM_MODEM_STATE_INITIALIZING;
    EXPECT_FALSE(SimStatusOf(probing, status, error));
    EXPECT_EQ(error, 14);
    EXPECT_FALSE(IsSimReadyOf(probing));
    unsigned char state = 0;
    unsigned char attempts = 0;
    std::string text;
    EXPECT_FALSE(PinStateOf(probing, state, attempts, text, error));
    EXPECT_EQ(error, 14);

    // Initialising after an unlock: the lock is known, the SIM is there.
    ModemSnapshot unlocked = Locked(MM_MODEM_LOCK_NONE);
    unlocked.nState = MM_MODEM_STATE_INITIALIZING;
    EXPECT_TRUE(SimStatusOf(unlocked, status, error));
    EXPECT_EQ(status, 1);
}

TEST(MmModemState, CardTypeFromTheCurrentCapabilities)
{
    struct Case {
        unsigned caps;
        int type;
    };
    // The capabilities are a bit mask. One 3GPP bit is enough for type 2, even beside CDMA, so
    // CDMA plus LTE gives 2 and CDMA alone gives 1. With neither family the type is 3.
    const Case cases[] = {
        {MM_MODEM_CAPABILITY_GSM_UMTS, 2},
        {MM_MODEM_CAPABILITY_LTE, 2},
        {MM_MODEM_CAPABILITY_5GNR, 2},
        {MM_MODEM_CAPABILITY_CDMA_EVDO, 1},
        {MM_MODEM_CAPABILITY_CDMA_EVDO | MM_MODEM_CAPABILITY_LTE, 2},
        {MM_MODEM_CAPABILITY_NONE, 3},
        {MM_MODEM_CAPABILITY_POTS, 3},
    };
    for (const Case& c : cases) {
        ModemSnapshot modem = Locked(MM_MODEM_LOCK_NONE);
        modem.nCapabilities = c.caps;
        EXPECT_EQ(CardTypeOf(modem), c.type) << c.caps;
    }
}

TEST(MmModemState, SimLockFromPersonalisationLocks)
{
    struct Case {
        unsigned lock;
        int state;
    };
    // Network locks give 2 whether the PIN or the PUK is asked, the other personalisation locks
    // listed give 1, and the SIM's own PIN gives 0 since it does not tie the device to a card or
    // network.
    const Case cases[] = {{MM_MODEM_LOCK_NONE, 0},        {MM_MODEM_LOCK_SIM_PIN, 0},
                          {MM_MODEM_LOCK_PH_NET_PIN, 2},  {MM_MODEM_LOCK_PH_NET_PUK, 2},
                          {MM_MODEM_LOCK_PH_SIM_PIN, 1},  {MM_MODEM_LOCK_PH_SP_PIN, 1},
                          {MM_MODEM_LOCK_PH_CORP_PIN, 1}, {MM_MODEM_LOCK_PH_NETSUB_PUK, 1}};
    for (const Case& c : cases) {
        int state = -1;
        int error = -1;
        ASSERT_TRUE(LockStateOf(Locked(c.lock), state, error));
        EXPECT_EQ(state, c.state) << c.lock;
    }
}

TEST(MmModemState, Pin2OnlyWhereTheDaemonAsksForIt)
{
    struct Case {
        unsigned lock;
        CodeOp op;
        // 0 is the PIN and 1 is PIN2; 2 is neither and is refused with 50.
        int kind;
        bool allowed;
        // Compared only in the allowed rows; in the refused ones SendPin is a filler.
        SimCall call;
        int refusal;
    };
    // PIN2 goes through the same SendPin and SendPuk as the PIN, so it is allowed only while the
    // modem asks for that very lock. Changing or enabling PIN2 is refused with 4, the latter even
    // while PIN2 is asked.
    const Case cases[] = {
        {MM_MODEM_LOCK_SIM_PIN, CodeOp::Verify, 0, true, SimCall::SendPin, 0},
        {MM_MODEM_LOCK_SIM_PUK, CodeOp::Unblock, 0, true, SimCall::SendPuk, 0},
        {MM_MODEM_LOCK_NONE, CodeOp::Enable, 0, true, SimCall::EnablePin, 0},
        {MM_MODEM_LOCK_NONE, CodeOp::Disable, 0, true, SimCall::DisablePin, 0},
        {MM_MODEM_LOCK_NONE, CodeOp::Change, 0, true, SimCall::ChangePin, 0},
        {MM_MODEM_LOCK_SIM_PIN2, CodeOp::Verify, 1, true, SimCall::SendPin, 0},
        {MM_MODEM_LOCK_SIM_PUK2, CodeOp::Unblock, 1, true, SimCall::SendPuk, 0},
        {MM_MODEM_LOCK_NONE, CodeOp::Verify, 1, false, SimCall::SendPin, 4},
        {MM_MODEM_LOCK_NONE, CodeOp::Change, 1, false, SimCall::SendPin, 4},
        {MM_MODEM_LOCK_SIM_PIN2, CodeOp::Enable, 1, false, SimCall::SendPin, 4},
        {MM_MODEM_LOCK_NONE, CodeOp::Verify, 2, false, SimCall::SendPin, 50},
    };
    for (const Case& c : cases) {
        SimCall call = SimCall::SendPin;
        int refusal = 0;
        EXPECT_EQ(SimCallFor(Locked(c.lock), c.op, c.kind, call, refusal), c.allowed) << c.lock << " " << c.kind;
        if (c.allowed)
            EXPECT_EQ(call, c.call) << c.lock;
        else
            EXPECT_EQ(refusal, c.refusal) << c.lock;
    }
}

TEST(MmCodeAnswer, AttemptsFromTheStateReadAfterTheCall)
{
    const ModemSnapshot before = Locked(MM_MODEM_LOCK_SIM_PIN);
    MmCallResult wrong = CallFailed("org.freedesktop.ModemManager1.Error.MobileEquipment.IncorrectPassword");
    wrong.bHaveAfter = true;
    wrong.after = before;
    // The PIN had 2 attempts before the call and has 1 after it, as one wrong entry leaves it.
    wrong.after.mapRetries[MM_MODEM_LOCK_SIM_PIN] = 1;
    MmCodeAnswer answer = CodeAnswerOf(wrong, before, 0, false);
    EXPECT_FALSE(answer.bOk);
    EXPECT_EQ(answer.nCode, 16);
    EXPECT_EQ(answer.nAttempts, 1);
    // Not read again: one less than before.
    wrong.bHaveAfter = false;
    // Without a later reading the count is worked out from the earlier snapshot: 2 - 1 = 1.
    answer = CodeAnswerOf(wrong, before, 0, false);
    EXPECT_EQ(answer.nAttempts, 1);
    // A wrong PUK: the PUK's attempts.
    wrong.bHaveAfter = true;
    wrong.after.mapRetries[MM_MODEM_LOCK_SIM_PUK] = 8;
    // The last argument picks the counter: true reads the PUK's 8 from the later snapshot, where
    // false would read the PIN's 1.
    EXPECT_EQ(CodeAnswerOf(wrong, before, 0, true).nAttempts, 8);
    const MmCodeAnswer puk =
        CodeAnswerOf(CallFailed("org.freedesktop.ModemManager1.Error.MobileEquipment.SimPuk"), before, 0, false);
    EXPECT_EQ(puk.nCode, 12);
    // No later snapshot was given and the earlier one still says 2, so the 0 comes from the error
    // itself: once the PUK is asked, no PIN attempts remain.
    EXPECT_EQ(puk.nAttempts, 0);
    const MmCodeAnswer late = CodeAnswerOf(CallFailed("timeout"), before, 0, false);
    EXPECT_EQ(late.nCode, 10002);
    MmCallResult ok;
    ok.bOk = true;
    EXPECT_TRUE(CodeAnswerOf(ok, before, 0, false).bOk);
    EXPECT_EQ(CodeAnswerOf(ok, before, 0, false).nCode, 0);
}

TEST(MmDevices, KeysNumbersAndIds)
{
    ModemSnapshot modem = Locked(MM_MODEM_LOCK_NONE);
    EXPECT_EQ(ModemKey(modem), "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3");
    // The USB path is the last part of the key. It has no interface suffix here, so the interface
    // is 0.
    EXPECT_EQ(UsbPathOf(ModemKey(modem)), "1-3");
    EXPECT_EQ(InterfaceOf(ModemKey(modem)), 0);
    // A virtual device: its primary port is the key.
    modem.strDevice = "/dev/pts/4";
    // In "1-7:1.2" the part before the colon is the USB path and the number after the last dot is
    // the interface.
    modem.strPrimaryPort = "../../../tmp/ports/1-7:1.2";
    EXPECT_EQ(ModemKey(modem), "../../../tmp/ports/1-7:1.2");
    EXPECT_EQ(UsbPathOf(ModemKey(modem)), "1-7");
    EXPECT_EQ(InterfaceOf(ModemKey(modem)), 2);
    // The id falls back in order: model, then manufacturer, then equipment id. Each step below
    // clears one field to reach the next.
    EXPECT_EQ(DeviceIdOf(modem), "ACME K300");
    modem.strModel.clear();
    modem.strManufacturer = "ACME";
    EXPECT_EQ(DeviceIdOf(modem), "ACME");
    modem.strManufacturer.clear();
    modem.strEquipmentId = "490154203237518";
    EXPECT_EQ(DeviceIdOf(modem), "490154203237518");
    modem.strModel = std::string(300, 'M');
    // Long names are cut to 127 characters.
    EXPECT_EQ(DeviceIdOf(modem).size(), 127u);
    for (const char* path : {"1-1", "1-3", "2-1.4", ""}) {
        const int port = HashPort(path);
        EXPECT_GE(port, 1) << path;
        EXPECT_LE(port, 999) << path;
        // The port must depend on the path alone, so that a device plugged into the same socket
        // keeps its number.
        EXPECT_EQ(port, HashPort(path)) << path;
    }
}

TEST(AtCsim, AttemptsLeftAsVerifyAndUnblockStatus)
{
    emudev::SimCardConfig config;
    config.bPinEnabled = true;
    config.nPinAttempts = 2;
    config.nPukAttempts = 10;
    // Const, since asking how many attempts are left must not use one up.
    const emudev::CSimCard card(config);
    struct Case {
        const char* args;
        const char* answer;
    };
    // The last digit of 63Cx is the count in hexadecimal, so 2 PIN attempts read 63C2 and 10 PUK
    // attempts read 63CA. A command that is not such a status query gets 6D00 inside a normal OK
    // answer, while arguments without a command get a plain ERROR.
    const Case cases[] = {
        {"10,\"0020000100\"", "\r\n+CSIM: 4,\"63C2\"\r\n\r\nOK\r\n"},
        {"10,\"002C000100\"", "\r\n+CSIM: 4,\"63CA\"\r\n\r\nOK\r\n"},
        {"10,\"0020008100\"", "\r\n+CSIM: 4,\"63C3\"\r\n\r\nOK\r\n"},
        {"10,\"00A4000100\"", "\r\n+CSIM: 4,\"6D00\"\r\n\r\nOK\r\n"},
        {"10", "\r\nERROR\r\n"},
        {"14,\"002000010000\"", "\r\n+CSIM: 4,\"6D00\"\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(emuat::CsimAnswer(c.args, card), c.answer) << c.args;
    emudev::CSimCard none(config);
    none.Remove();
    // With the card removed the whole AT command fails, rather than returning a card status inside
    // an OK.
    EXPECT_EQ(emuat::CsimAnswer("10,\"0020000100\"", none), "\r\n+CME ERROR: 10\r\n");
}

namespace {

// A source that has no modem to give: none at all, or one the daemon is
// probing again.
class AbsentModem : public IModemSource {
public:
    explicit AbsentModem(bool reprobing) : m_bReprobing(reprobing) {}
    CurrentModem Current() override
    {
        CurrentModem current;
        current.bReprobing = m_bReprobing;
        return current;
    }
    // Fails the test when reached: the command object has to stop once Current() gives it no
    // modem, before a code is sent.
    MmCallResult Sim(SimCall, const std::string&, const std::string&) override
    {
        ADD_FAILURE() << "nothing is sent without a modem";
        return MmCallResult{};
    }
    MmCallResult ModemOp(ModemCall) override { return MmCallResult{}; }

private:
    bool m_bReprobing;
};

} // namespace

// Without a modem there are no attempts to tell: a verify or unblock leaves
// the caller's value as it was (a 0 would read as a SIM with no tries left).
TEST(MmCodeAnswer, NoModemLeavesTheAttemptsAlone)
{
    struct Case {
        bool reprobing;
        int code;
    };
    // No modem at all gives 4, as the "no-modem" error does; one being probed again gives 14, the
    // code for busy, since it may soon be back.
    for (const Case c : {Case{false, 4}, Case{true, 14}}) {
        AbsentModem source(c.reprobing);
        CMmCommandObject command(source);
        unsigned char attempts = 0xAB;
        int code = 0;
        EXPECT_FALSE(command.VerifyPin(0, "1234", &attempts, &code));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(attempts, 0xAB) << "verify, reprobing " << c.reprobing;
        // Reset so that the check after the unblock cannot pass on the code left by the verify.
        code = 0;
        EXPECT_FALSE(command.UnblockPin(0, "12345678", "1234", &attempts, &code));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(attempts, 0xAB) << "unblock, reprobing " << c.reprobing;
    }
}
