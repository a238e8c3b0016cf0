// The host's commands carried out: the verbs of the command language, the
// control actions, and the code operations with their outcome.
#include <cstring>
#include <string>

#include "DetectDevExports.h"
#include "HostApp.h"
#include "Names.h"
#include "Platform/TextConv.h"

namespace host {

// Carries out one parsed command, as calls on the device managers or the simulator's control
// function, or as changes to the run's state. Wait, sleep and quit only set fields and return. A
// code operation instead holds this thread until the manager answers: StartCodeOperation gathers
// the outcome, and FinishCodeOperation prints it, passes it to the scenario check and then looks
// at the PIN state.
void CHostApp::Execute(const ConsoleCommand& consoleCommand)
{
    using emuscenario::CommandVerb;
    // A control action takes precedence: the verb in base is not looked at then.
    if (consoleCommand.control != ControlAction::None) {
        Control(consoleCommand);
        return;
    }
    const emuscenario::HostCommand& command = consoleCommand.base;
    switch (command.verb) {
    case CommandVerb::List:
        PrintDevices("devices");
        break;
    case CommandVerb::Use:
        UseDevice(command.nNumber);
        break;
    case CommandVerb::Pin:
    case CommandVerb::Puk:
    case CommandVerb::ChangePin:
    case CommandVerb::EnablePin:
    case CommandVerb::DisablePin:
        StartCodeOperation(consoleCommand);
        break;
    case CommandVerb::Offline:
        SetOffLine(command.bOn);
        break;
    case CommandVerb::Status:
        PrintStatus();
        break;
    case CommandVerb::Wait:
        StartWait(command);
        break;
    case CommandVerb::Sleep:
        // A deadline on the printer's clock, not a blocking sleep: 500 given at 1200 ms elapsed
        // yields 1700.
        m_nSleepUntilMs = m_printer.ElapsedMs() + command.nNumber;
        break;
    case CommandVerb::Quit:
        m_bQuit = true;
        if (m_bBusy)
            m_printer.Print("stop", "stopping while a device is being brought up", JsonObject({{"reason", "quit"}}));
        break;
    case CommandVerb::Help:
        m_printer.Print("help", std::string("commands:\n") + emuscenario::HostCommandHelp() + ConsoleCommandHelp());
        break;
    case CommandVerb::Empty:
        break;
    }
}

void CHostApp::UseDevice(int port)
{
    // The loop runs to the end, so the last entry wins should a port be listed twice. The pointer
    // goes into m_lstDevices and holds only while that list is unchanged.
    const std::pair<int, std::string>* found = nullptr;
    for (const auto& device : m_lstDevices) {
        if (device.first == port)
            found = &device;
    }
    if (!found) {
        m_printer.Print("error", "no device on port " + std::to_string(port));
        return;
    }
    const int current = m_pDeviceMgr->GetCurrentDevicePort();
    // With a choice pending, even the current port goes on to SetCurrentDevice, so that the choice
    // is passed on and the flag cleared.
    if (!m_bChoicePending && found->first == current) {
        m_printer.Print("use", "port " + std::to_string(current) + " is already the current device: nothing to do",
                        JsonObject({{"port", current}, {"switching", false}}));
        return;
    }
    const char* op = m_pMultiDeviceMgr->GetOperatorName();
    // Another device is brought up: "wait ready" waits for it.
    if (found->first != m_iReadyPort)
        m_bReady = false;
    m_printer.Print("use", "switching to port " + std::to_string(found->first) + " " + found->second,
                    JsonObject({{"port", found->first}, {"switching", true}}));
    m_pMultiDeviceMgr->SetCurrentDevice(found->second.c_str(), op ? op : "", found->first);
    m_bChoicePending = false;
}

void CHostApp::SetOffLine(bool on)
{
    m_pDeviceMgr->OffLine(on);
    m_bOffline = on;
    m_printer.Print("offline", std::string("off-line mode ") + (on ? "on" : "off"), JsonObject({{"offline", on}}));
}

// Only notes the wait and its start time; nothing blocks here.
void CHostApp::StartWait(const emuscenario::HostCommand& command)
{
    m_bWaiting = true;
    m_wait = command;
    m_nWaitStartMs = m_printer.ElapsedMs();
    // A message only: m_bWaiting stays set, so ending the wait is left to the code that watches
    // it.
    if (command.waitTarget == emuscenario::WaitTarget::Ready && m_bReady) {
        m_printer.Print("wait", "already ready on port " + std::to_string(m_iReadyPort),
                        JsonObject({{"port", m_iReadyPort}}));
    }
}

void CHostApp::Control(const ConsoleCommand& command)
{
    // Indexed by the value of ControlAction, so the order must follow that enum, and a new action
    // needs a name here as well as a case below.
    static const char* const kNames[] = {"", "plug", "unplug", "remove-sim", "insert-sim", "event"};
    const char* name = kNames[static_cast<int>(command.control)];
    auto control = reinterpret_cast<DetectDevEmuControlFn>(m_detectModule.GetSymbol(DETECTDEV_EMU_CONTROL));
    if (!control || !m_bHaveScenario) {
        m_printer.Print("error",
                        std::string(name) + ": the detection module is not the simulator, or no scenario runs");
        return;
    }
    // Event has no case of its own: it keeps this initial value through the default.
    int action = DETECTDEV_EMU_EVENT;
    switch (command.control) {
    case ControlAction::Plug:
        action = DETECTDEV_EMU_PLUG;
        break;
    case ControlAction::Unplug:
        action = DETECTDEV_EMU_UNPLUG;
        break;
    case ControlAction::RemoveSim:
        action = DETECTDEV_EMU_REMOVE_SIM;
        break;
    case ControlAction::InsertSim:
        action = DETECTDEV_EMU_INSERT_SIM;
        break;
    default:
        break;
    }
    const int result =
        control(action, command.lstPorts.data(), static_cast<int>(command.lstPorts.size()), command.nCode);
    std::string ports;
    for (int port : command.lstPorts)
        ports += (ports.empty() ? "" : " ") + std::to_string(port);
    // Must be tested before the general non-zero case, which would otherwise report an unknown
    // port as a module that is not running.
    if (result == -2) {
        m_printer.Print("error", std::string(name) + ": no simulated modem on port " + ports);
        return;
    }
    if (result != 0) {
        m_printer.Print("error", std::string(name) + ": the simulated detection module is not running");
        return;
    }
    const std::string what = command.control == ControlAction::Event ? "event " + std::to_string(command.nCode)
                                                                     : std::string(name) + " port " + ports;
    m_printer.Print("control", "simulator: " + what,
                    JsonObject({{"action", name}, {"ports", command.lstPorts}, {"code", command.nCode}}));
}

// Reads args[0], and args[1] for Puk and ChangePin, without checking the count, so the command
// must come with its codes in place.
void CHostApp::StartCodeOperation(const ConsoleCommand& consoleCommand)
{
    using emuscenario::CommandVerb;
    const emuscenario::HostCommand& command = consoleCommand.base;
    IDeviceMgr* mgr = m_pDeviceMgr;
    const std::vector<std::string> args = command.lstArgs;
    const CommandVerb verb = command.verb;
    const unsigned char kind = static_cast<unsigned char>(consoleCommand.nKind);
    static const char* const kNames[] = {"pin", "puk", "change-pin", "enable-pin", "disable-pin"};
    // The numbers index kNames; a verb not tested here ends as 4, matching the default of the
    // switch below, which calls DisablePin.
    m_strCodeOperation = kNames[verb == CommandVerb::Pin         ? 0
                                : verb == CommandVerb::Puk       ? 1
                                : verb == CommandVerb::ChangePin ? 2
                                : verb == CommandVerb::EnablePin ? 3
                                                                 : 4];
    if (kind == 1)
        m_strCodeOperation = verb == CommandVerb::Puk ? "puk2" : m_strCodeOperation + "2";
    m_nCodeKind = kind;
    m_nCodeStartMs = m_printer.ElapsedMs();
    // A code operation may take long (the Mobile Broadband path waits for the
    // service): a ticker shows that it is under way while this thread waits.
    CodeOpResult result;
    {
        // The inner block ends the ticker's life before FinishCodeOperation prints the result.
        CProgressTicker ticker(m_printer, "... " + m_strCodeOperation + " under way");
        // 0xFF means that no count was given. ChangePin, EnablePin and DisablePin are not handed
        // this byte, so for them it stays and nAttempts becomes -1; a VerifyPin refused for a
        // wrong code that sets 2 passes on 2.
        unsigned char attempts = 0xFF;
        int code = 0;
        switch (verb) {
        case CommandVerb::Pin:
            result.bOk = mgr->VerifyPin(kind, args[0].c_str(), &attempts, &code);
            break;
        case CommandVerb::Puk:
            result.bOk = mgr->UnblockPin(kind, args[0].c_str(), args[1].c_str(), &attempts, &code);
            break;
        case CommandVerb::ChangePin:
            result.bOk = mgr->ChangePin(kind, args[0].c_str(), args[1].c_str(), &code);
            break;
        case CommandVerb::EnablePin:
            result.bOk = mgr->EnablePin(kind, args[0].c_str(), &code);
            break;
        default:
            result.bOk = mgr->DisablePin(kind, args[0].c_str(), &code);
            break;
        }
        result.nCode = code;
        // After code 4 (no modem to ask) the attempts byte tells nothing.
        result.nAttempts = attempts == 0xFF || (!result.bOk && code == dmp::kErrNoDevice) ? -1 : attempts;
    }
    FinishCodeOperation(result);
}

// Relies on m_strCodeOperation and m_nCodeKind as StartCodeOperation set them, so it has to follow
// that work.
void CHostApp::FinishCodeOperation(const CodeOpResult& result)
{
    nlohmann::json fields = JsonObject({{"command", m_strCodeOperation}, {"ok", result.bOk}, {"code", result.nCode}});
    std::string text = m_strCodeOperation;
    if (result.bOk) {
        text += ": accepted";
    } else {
        const std::string meaning = PinResultMeaning(result.nCode);
        fields["meaning"] = meaning;
        text += ": refused (code " + std::to_string(result.nCode) + ": " + meaning + ")";
    }
    // Zero is a real count and is shown; -1 leaves it out. An accepted code shows no count even
    // when one came back.
    if (!result.bOk && result.nAttempts >= 0) {
        fields["attemptsLeft"] = result.nAttempts;
        text += ", " + Attempts(result.nAttempts);
    }
    m_printer.Print("result", text, fields);
    if (m_pCheck)
        m_pCheck->OnCodeResult(m_nStep, m_strStepLine, result.bOk, result.nCode, result.nAttempts);
    if (m_nCodeKind == 1) {
        // The PIN2 does not stop initialisation: its prompt follows its own attempts.
        unsigned char pin2 = 0;
        unsigned char puk2 = 0;
        int enabled = 0;
        int error = 0;
        // The order of the tests matters: the manager is asked only after a refusal, and pin2
        // means something only once GetPinInfo has succeeded, as it starts at 0 and would
        // otherwise read as blocked. With pin2 at 0, a puk2 of 10 asks for the PUK2, while a puk2
        // of 0 reports the PIN2 as blocked for good.
        if (!result.bOk && m_pDeviceMgr->GetPinInfo(1, &pin2, nullptr, &puk2, &enabled, &error) && pin2 == 0) {
            m_printer.Print(
                "prompt",
                puk2 == 0 ? std::string("the PIN2 is blocked for good: no PUK2 attempts left")
                          : "the PIN2 is blocked: unblock it (puk2 PUK2 NEWPIN2): " + Attempts(puk2, "PUK2 "),
                nlohmann::json{
                    {"prompt", puk2 == 0 ? "blocked2" : "puk2"}, {"pin2Attempts", pin2}, {"puk2Attempts", puk2}});
        }
        return;
    }
    // Reached after an accepted code as well as a refused one, since either may change the PIN
    // state.
    RefreshPinState(false);
}

} // namespace host
