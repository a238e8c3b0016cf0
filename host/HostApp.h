// The host program: loads the plug-in from its own directory as the real
// host does, offers it the host services, runs a scenario on the simulated
// detection module and carries out the user's commands.
//
// CHostApp's definitions, one job per file:
//   HostApp.cpp           the run as a whole and its summary
//   HostSetup.cpp         setup and shutdown: inputs, installation, settings,
//                         log, modules and the plug-in
//   HostLoop.cpp          the main loop: records, commands, waits, progress
//   HostTimeline.cpp      the plug-in's notices and events as the host shows them
//   CommandExecution.cpp  the commands and code operations carried out
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ConsoleCommand.h"
#include "DeviceMgr.h"
#include "HostCommand.h"
#include "HostSideServices.h"
#include "HostTerminalOutput.h"
#include "InputReader.h"
#include "MultiDeviceMgr.h"
#include "Platform/Module.h"
#include "Printer.h"
#include "RunState.h"
#include "Scenario.h"
#include "ScenarioCheck.h"
#include "SettingsStore.h"
#include "Subscriber.h"

namespace host {

using emuscenario::ConsoleCommand;
using emuscenario::ConsoleCommandHelp;
using emuscenario::ControlAction;
using emuscenario::EscapeControl;
using emuscenario::ParseConsoleCommand;

// Exit codes.
constexpr int kExitReady = 0;         // a device is ready at the end of the run
constexpr int kExitNotReady = 1;      // none is (none became ready, or it was lost)
constexpr int kExitBadInput = 2;      // bad command line, scenario or script
constexpr int kExitEnvironment = 3;   // a module, the settings, the log or a directory failed
constexpr int kExitUnexpected = 4;    // --check: the outcome is not what the scenario expects
constexpr int kExitOutputFailed = 5;  // the output could not be written (closed pipe, full disk, size limit)
constexpr int kExitInterrupted = 130; // stopped by Ctrl-C (SIGINT)
constexpr int kExitTerminated = 143;  // stopped by a request to end (SIGTERM, SIGHUP, console closed)

// The outcome of a code operation (pin, puk, change-pin, enable-pin, disable-pin).
struct CodeOpResult {
    bool bOk = false;
    int nCode = 0;
    int nAttempts = -1; // -1: not reported
};

struct HostOptions {
    std::string strScenario;
    std::string strScript;
    std::string strSettings;
    std::string strLog;
    bool bJson = false;
    bool bKeyValue = false; // the JSON records as key-value lines
    bool bVerbose = false;
    bool bCheck = false;
    bool bInteractive = false; // commands from standard input, not from the scenario's script
    bool bKeep = false;        // share the settings and the local device file with other runs
    bool bQuiet = false;       // hide the phase notices (0 and 16)
    int nTimeoutMs = 0;        // 0: the scenario's
};

class CHostApp {
public:
    explicit CHostApp(HostOptions options);
    ~CHostApp();
    CHostApp(const CHostApp&) = delete;
    CHostApp& operator=(const CHostApp&) = delete;

    int Run();

private:
    enum class Prompt { None, Pin, Puk, Blocked };

    // Setup, in order; each returns an exit code, kExitReady to go on.
    int Prepare();
    // The steps of Prepare, in order.
    int LoadScenario();
    int LoadScript();
    void ChooseCommandSource(); // the script, or commands from standard input
    int FindExeDirectory();
    int PrepareInstallation(std::string& warning); // the userdata directory and the run state
    int OpenSettingsAndLog();
    int WriteRememberedDevice(); // the scenario's remembered device, into the local device file
    int LoadModules();
    int StartPlugin();
    void Shutdown();

    // The main loop and what it does.
    void Loop();
    void Handle(const HostRecord& record);
    void HandleNotice(const HostRecord& record);
    void HandleEvent(const HostRecord& record);
    bool NextCommand(ConsoleCommand& command);
    void Execute(const ConsoleCommand& command);
    // The steps of Execute that are more than one call.
    void UseDevice(int port);
    void SetOffLine(bool on);
    void StartWait(const emuscenario::HostCommand& command);
    void Control(const ConsoleCommand& command);
    void StartCodeOperation(const ConsoleCommand& command);
    void FinishCodeOperation(const CodeOpResult& result);
    bool WaitSatisfied();
    void Tick();
    bool StopRequested(); // a signal or a failed output ends the loop

    // "n attempts left", with the kind of code before "attempt".
    static std::string Attempts(int n, const char* what = "");
    void RefreshPinState(bool announce);
    void PrintDevices(const char* type);
    void PrintStatus();
    void PrintReady();
    int Summarise();
    std::string LocalDeviceFilePath() const; // the installation's local device file

    HostOptions m_options;
    // Before the printer: the console's mode goes back after its last line.
    platform::CTerminalOutput m_terminal;
    CPrinter m_printer;
    emuscenario::Scenario m_scenario;
    bool m_bHaveScenario = false;
    std::vector<std::string> m_lstScript;
    size_t m_nScriptIndex = 0;
    bool m_bInteractive = false;
    std::deque<std::string> m_lstInput;
    bool m_bInputEnded = false;

    std::string m_strExeDir; // with trailing separator
    CRunState m_runState;    // declared before what uses its files
    CSettingsStore m_settings;
    CLogService m_log;
    CNotifyService m_notify;
    std::unique_ptr<CSystemSettingService> m_pSettingService;
    std::unique_ptr<CPluginHost> m_pHost;
    // Shared with the input reader, which may outlive the application object.
    std::shared_ptr<CRecordQueue> m_pQueue = std::make_shared<CRecordQueue>();
    CRecordQueue& m_queue = *m_pQueue;
    std::unique_ptr<CHostSubscriber> m_pSubscriber;
    std::unique_ptr<platform::CLineEditor> m_pEditor;                                   // the console on a terminal
    std::shared_ptr<CConsolePorts> m_pConsolePorts = std::make_shared<CConsolePorts>(); // what Tab offers

    platform::ModuleHandle m_detectModule;
    platform::ModuleHandle m_pluginModule;
    IBasePlugin* m_pPlugin = nullptr;
    IDeviceMgr* m_pDeviceMgr = nullptr;
    IMultiDeviceMgr* m_pMultiDeviceMgr = nullptr;
    bool m_bSubscribed = false;

    // What the timeline has shown.
    std::vector<std::pair<int, std::string>> m_lstDevices;
    int m_nListCount = 0;
    int m_nListSeen = 0;
    int m_nLockCount = 0;
    int m_nLockSeen = 0;
    bool m_bReady = false;
    int m_iReadyPort = 0;
    std::string m_strSimLabel;
    bool m_bGone = false;
    bool m_bChoicePending = false;
    bool m_bBusy = false;
    int64_t m_nBusySinceMs = 0;
    Prompt m_prompt = Prompt::None;
    bool m_bOffline = false; // as this host last set it (the plug-in cannot be asked)
    bool m_bQuit = false;
    bool m_bTimedOut = false;
    int m_nLostReported = 0; // callbacks lost for want of memory, already shown
    int m_nStopExit = 0;     // the exit code of a stop request, 0 without one

    // What the scenario expects, checked as the run goes (with a scenario).
    std::unique_ptr<CScenarioCheck> m_pCheck;
    size_t m_nStep = CScenarioCheck::kNoStep; // script line of the command in progress
    std::string m_strStepLine;

    // The command in progress.
    bool m_bWaiting = false;
    emuscenario::HostCommand m_wait;
    int64_t m_nWaitStartMs = 0;
    int64_t m_nSleepUntilMs = -1;
    std::string m_strCodeOperation;
    int m_nCodeKind = 0;
    int64_t m_nCodeStartMs = 0;
    int64_t m_nLastTickMs = 0;
};

} // namespace host
