// A scenario: the emulated modems, the timeline of what happens to them,
// the commands the host runs and the outcome the scenario expects.
#pragma once

#include <string>
#include <vector>

#include "SimCard.h"
#include "UniCommCodes.h"

namespace emuscenario {

enum class ActivateMode { Ok, Fail, InUse };

// Habits of a real modem that the AT modem emulator shows when told to (the
// emulated module has no AT port and ignores them).
struct AtHabits {
    // One answer to the next command that starts with each text is held back
    // and sent just before the answer of the command that follows it.
    std::vector<std::string> lstLateTo;
    bool bVerboseErrors = false;   // +CME ERROR as text, whatever AT+CMEE asked
    bool bNumericAtStart = false;  // left in V0: numeric result codes until ATV1
    bool bRefuseLockQuery = false; // AT+CLCK="SC",2 refused while a code is asked
    int nVanishAfterCommands = -1; // the port goes away after this many commands
    int nAnswerDelayMs = 0;        // every answer comes this late
};

struct ModemConfig {
    std::string strDeviceId; // at most 127 characters
    int iPort = 0;           // unique in a scenario, never 0
    int iExtra = 0;
    int nCardType = dmp::kCardTypeSim;
    int nSimStatus = dmp::kSimStatusPresent;
    bool bPinEnabled = false;
    std::string strPin = "1234";
    std::string strPuk = "12345678";
    std::string strPin2 = "5678";
    std::string strPuk2 = "87654321";
    int nPinAttempts = 3;
    int nPukAttempts = 10;
    int nPin2Attempts = 3;
    int nPuk2Attempts = 10; // not set by scenario files
    int nLockState = 0;     // 0 unlocked, 1 or 2 locked (AutoCheckSimLock)
    bool bLockClearedByRestart = true;
    int nSimReadyAfterMs = 0; // after activation; -1: never ready
    int nRestartMs = 500;     // how long a restart keeps the modem away
    ActivateMode activate = ActivateMode::Ok;
    int nDeviceKind = 0;
    std::string strCommandPort; // friendly name of the command port
    std::string strAdapterName; // friendly name of the network adapter
    bool bWwan = false;
    AtHabits atHabits;

    // The SIM card this modem carries.
    emudev::SimCardConfig Card() const;
};

enum class ActionKind {
    Plug,      // the modem appears: a new device list
    Unplug,    // the modem goes: removal event (if in use) and a new device list
    RemoveSim, // the SIM is taken out: SIM state event with 255
    InsertSim, // the SIM is put back (takes effect at the next activation)
    Event,     // a raw device event with no data
};

struct TimelineStep {
    int nAfterMs = 0; // delay after the previous step
    ActionKind kind = ActionKind::Plug;
    int iPort = 0;             // the modem (the first one for Plug and Unplug; 0 for Event)
    std::vector<int> lstPorts; // Plug and Unplug: every modem of the step, one device list for all
    int nCode = 0;             // Event only
};

struct Expectation {
    bool bHasReady = false;
    bool bReady = false;
    int iPort = 0;           // 0: any
    std::string strSimLabel; // empty: not checked
    bool bHasCurrentInFile = false;
    int iCurrentInFile = 0; // port marked "1" in the local device file
    // Seen on the way, in this order (others may come between).
    std::vector<int> lstNotices;
    std::vector<int> lstEvents;
};

// What one step of the script must give. A code operation: its outcome, the
// attempts it reports and its result code; a wait: whether it times out (a
// wait that times out fails the check unless its step says so).
struct StepExpectation {
    bool bHasOk = false;
    bool bOk = false;
    bool bHasAttemptsLeft = false;
    int nAttemptsLeft = 0; // -1: the operation reports none
    bool bHasCode = false;
    int nCode = 0;
    bool bTimedOut = false;
};

struct Scenario {
    std::string strSource; // file the scenario came from
    std::string strName;
    std::string strDescription;
    std::vector<ModemConfig> lstModems;
    std::vector<TimelineStep> lstTimeline;
    std::vector<std::string> lstScript;         // host commands, one per line
    std::vector<StepExpectation> lstStepExpect; // one per script line
    int iRememberedPort = 0;                    // local device file left by an earlier run, this port current
    bool bAcceptRestart = true;                 // the host answers a SIM-lock restart request with yes
    int nTimeoutMs = 120000;                    // the host gives up after this long
    bool bAtModem = false;                      // the modems can also be served as AT modems on pseudo-terminals
    bool bModemManager = false;                 // ... and, so served, to ModemManager
    Expectation expect;

    const ModemConfig* FindModem(int port) const;
};

} // namespace emuscenario
