// An emulated modem: its AT command port on a pseudo-terminal, served on a
// thread of its own, with scripted faults. A restart (+CFUN=1,1) takes the
// port away and brings a new one back after the modem's restart time; with a
// link path the modem keeps a symbolic link there to its current port, as
// udev keeps /dev/serial/by-path.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AtModemLogic.h"
#include "Pty.h"
#include "WakeUp.h"

namespace emuat {

// Scripted faults. A modem starts with the habits its scenario gives it
// (emuscenario::AtHabits); tests may set others.
struct AtFaults {
    int nDelayMs = 0;              // every answer comes this late (a new delay set counts at once)
    bool bSilent = false;          // no answer at all
    std::string strSilentFor;      // no answer to commands starting with this
    bool bGarbage = false;         // stray bytes before each answer
    bool bCutLine = false;         // each answer comes in two writes, cut mid-line
    bool bUrcInAnswer = false;     // an unsolicited +CPIN: SIM PIN inside each answer
    bool bLongLine = false;        // an overlong line before each answer
    bool bNoCpinr = false;         // +CPINR is not known
    int nVanishAfterCommands = -1; // the port goes away after this many commands
    // One answer to the next command starting with each text is held back and
    // sent just before the answer of the command that follows it.
    std::vector<std::string> lstLateTo;
    bool bVerboseErrors = false;   // +CME ERROR as text
    bool bRefuseLockQuery = false; // AT+CLCK="SC",2 refused while a code is asked
    bool bNoLockList = false;      // AT+CLCK=? refused (the facilities are not listed)
    bool bRefuseGcap = false;      // AT+GCAP is not known
    bool bCpinrNamedOnly = false;  // only AT+CPINR="NAME" is known, not the bare AT+CPINR
};

AtFaults FaultsOf(const emuscenario::AtHabits& habits);

class CAtModem {
public:
    explicit CAtModem(const emuscenario::ModemConfig& config, std::string linkPath = std::string());
    ~CAtModem();
    CAtModem(const CAtModem&) = delete;
    CAtModem& operator=(const CAtModem&) = delete;

    bool Start();
    void Stop();

    std::string PortPath();
    void SetFaults(const AtFaults& faults);
    // Takes the port away now (the modem is pulled out).
    void Vanish();
    void SendUrc(const std::string& line);
    // The card is taken out or put back; the modem says so with +CPIN: NOT INSERTED,
    // or +CPIN: READY / SIM PIN.
    void RemoveSim();
    void InsertSim();

    // The command lines received so far, and how many. The count takes no
    // lock: the serving thread holds the lock across its read waits.
    std::vector<std::string> Commands();
    int CommandCount();
    // Answers written to the port so far.
    int AnswerCount() const { return m_nAnswers; }
    // Commands left without an answer so far (silent, or held back), each
    // counted once everything the modem writes for it has been written.
    int WithheldCount() const { return m_nWithheld; }
    int Restarts() const { return m_nRestarts; }
    emudev::CodeState CardState();

private:
    void Run();
    // The pty closed or opened again when its time has come, and a vanish
    // asked for done (m_mutex held); how long until the next such time (-1: none).
    int RunDueSteps();
    void Serve(const std::string& line);
    bool HoldsBack(const std::string& line); // m_mutex held
    bool OpenPort();                         // m_mutex held
    void ClosePort();                        // m_mutex held
    int64_t NowMs() const;

    std::mutex m_mutex;
    CAtModemLogic m_logic;
    std::string m_strLinkPath;
    CPty m_pty;
    AtFaults m_faults;
    std::string m_strPartial;
    std::string m_strHeld; // late answers not sent yet
    std::vector<std::string> m_lstCommands;
    std::atomic<bool> m_bStop{false};
    // While the thread runs only it closes or opens the pty, which it waits on
    // without the lock; others ask it through the wake-up.
    CWakeUp m_wake;
    std::condition_variable m_changed; // a vanish done, or stop asked
    bool m_bVanishAsked = false;
    std::atomic<int> m_nRestarts{0};
    std::atomic<int> m_nAnswers{0};
    std::atomic<int> m_nWithheld{0};
    std::atomic<int> m_nCommands{0}; // size of m_lstCommands
    int64_t m_nRestartAtMs = -1;
    int64_t m_nCloseAtMs = -1;
    std::thread m_thread;
};

} // namespace emuat
