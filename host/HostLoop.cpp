// The host's main loop: the records of the plug-in's callbacks, the script
// or the user's commands, waits and progress lines.
#include <iostream>
#include <thread>

#include "DetectDevExports.h"
#include "HostApp.h"
#include "HostSignals.h"
#include "InputReader.h"
#include "Names.h"
#include "Platform/TextConv.h"

namespace host {
namespace {

constexpr int kDefaultWaitMs = 20000;
constexpr int kQuietMs = 1500;
constexpr int64_t kTickMs = 2000;

std::string Attempts(int n, const char* what = "")
{
    return std::to_string(n) + " " + what + (n == 1 ? "attempt left" : "attempts left");
}

std::string Narrow(const char* text)
{
    return text ? std::string(text, strnlen(text, 256)) : std::string();
}

} // namespace

void CHostApp::Loop()
{
    if (m_bInteractive) {
        if (!m_printer.IsJson() && platform::StandardStreamsAreTerminal())
            m_pEditor = StartLineEditor(m_pQueue);
        m_printer.Hint("type commands, help lists them");
        if (m_pEditor)
            m_printer.SetLineEditor(m_pEditor.get());
        else
            StartInputReader(m_pQueue);
    }
    // A person at the keyboard is not cut short unless asked to be.
    const int timeoutMs = m_options.nTimeoutMs > 0               ? m_options.nTimeoutMs
                          : (m_bHaveScenario && !m_bInteractive) ? m_scenario.nTimeoutMs
                                                                 : 0;
    while (!m_bQuit && !StopRequested()) {
        if (m_queue.Lost() > m_nLostReported) {
            m_nLostReported = m_queue.Lost();
            m_printer.Print("error", "no memory: " + std::to_string(m_nLostReported) +
                                         " callbacks of the plug-in could not be recorded");
        }
        HostRecord record;
        if (m_queue.Pop(record, 20)) {
            Handle(record);
            continue;
        }
        if (timeoutMs > 0 && m_printer.ElapsedMs() > timeoutMs) {
            m_printer.Print("timeout", "the scenario did not end within " + std::to_string(timeoutMs) + " ms");
            m_bTimedOut = true;
            if (m_pCheck)
                m_pCheck->OnRunTimedOut(timeoutMs);
            break;
        }
        Tick();
        if (m_bWaiting) {
            if (WaitSatisfied()) {
                m_bWaiting = false;
                if (m_pCheck)
                    m_pCheck->OnWaitEnded(m_nStep, m_strStepLine, false);
                continue;
            }
            const int limit = m_wait.nTimeoutMs > 0 ? m_wait.nTimeoutMs : kDefaultWaitMs;
            if (m_printer.ElapsedMs() - m_nWaitStartMs > limit) {
                m_printer.Print("timeout",
                                std::string("gave up waiting for ") + emuscenario::WaitTargetName(m_wait.waitTarget) +
                                    " after " + std::to_string(limit) + " ms",
                                nlohmann::json{{"wait", emuscenario::WaitTargetName(m_wait.waitTarget)}});
                m_bWaiting = false;
                if (m_pCheck)
                    m_pCheck->OnWaitEnded(m_nStep, m_strStepLine, true);
            }
            continue;
        }
        if (m_nSleepUntilMs >= 0) {
            if (m_printer.ElapsedMs() < m_nSleepUntilMs)
                continue;
            m_nSleepUntilMs = -1;
        }
        ConsoleCommand command;
        if (NextCommand(command))
            Execute(command);
    }
    // The terminal is given back before the summary.
    m_printer.SetLineEditor(nullptr);
    m_pEditor.reset();
}

bool CHostApp::StopRequested()
{
    if (m_nStopExit != 0)
        return true;
    if (m_printer.OutputFailed()) {
        m_nStopExit = kExitOutputFailed;
        return true;
    }
    switch (platform::PendingStopRequest()) {
    case platform::StopRequest::None:
        return false;
    case platform::StopRequest::Interrupt:
        m_nStopExit = kExitInterrupted;
        m_printer.Print("stop", "interrupted: stopping", nlohmann::json{{"reason", "interrupt"}});
        return true;
    case platform::StopRequest::Terminate:
        m_nStopExit = kExitTerminated;
        m_printer.Print("stop", "asked to end: stopping", nlohmann::json{{"reason", "terminate"}});
        return true;
    }
    return false;
}

bool CHostApp::NextCommand(ConsoleCommand& command)
{
    std::string line;
    if (!m_bInteractive) {
        if (m_nScriptIndex >= m_lstScript.size()) {
            m_bQuit = true; // a script ends the program at its end
            return false;
        }
        m_nStep = m_nScriptIndex;
        line = m_lstScript[m_nScriptIndex++];
    } else {
        m_nStep = CScenarioCheck::kNoStep;
        if (m_lstInput.empty()) {
            if (m_bInputEnded)
                m_bQuit = true;
            return false;
        }
        line = m_lstInput.front();
        m_lstInput.pop_front();
    }
    m_strStepLine = line;
    std::string error;
    if (!ParseConsoleCommand(line, command, error)) {
        m_printer.Print("error", error, nlohmann::json{{"line", line}});
        return false;
    }
    const bool any = command.base.verb != emuscenario::CommandVerb::Empty || command.control != ControlAction::None;
    if (any)
        m_printer.Print("command", "> " + EscapeControl(line), nlohmann::json{{"command", line}});
    return any;
}

void CHostApp::Handle(const HostRecord& record)
{
    switch (record.kind) {
    case HostRecord::Kind::Notice:
        HandleNotice(record);
        break;
    case HostRecord::Kind::Event:
        HandleEvent(record);
        break;
    case HostRecord::Kind::Notify: {
        const CodeName name = NotifyName(record.nCode);
        m_printer.Print("notify",
                        "notify " + std::to_string(record.nCode) + " " + name.strName + ": " + name.strMeaning,
                        nlohmann::json{{"notify", record.nCode}, {"name", name.strName}, {"target", record.strText}});
        if (record.nCode == kNotifyChoiceNeeded) {
            m_bChoicePending = true;
            PrintDevices("choice");
        }
        break;
    }
    case HostRecord::Kind::MultiEvent:
        if (record.nCode == 1) {
            m_bChoicePending = false;
            m_printer.Print("current", "current device changed: " + record.strText,
                            nlohmann::json{{"device", record.strText}});
        }
        break;
    case HostRecord::Kind::Input:
        if (record.bTooLong) {
            m_printer.Print("error", "line too long (more than " + std::to_string(kMaxCommandLength) +
                                         " characters): refused, nothing run");
            break;
        }
        m_lstInput.push_back(record.strText);
        break;
    case HostRecord::Kind::InputEnd:
        m_bInputEnded = true;
        break;
    }
}

void CHostApp::HandleNotice(const HostRecord& record)
{
    const CodeName name = NoticeName(record.nCode);
    nlohmann::json fields{{"notice", record.nCode}, {"name", name.strName}, {"meaning", name.strMeaning}};
    std::string text = "notice " + std::to_string(record.nCode) + " " + name.strName + ": " + name.strMeaning;
    if (record.nCode == kNoticeDeviceList) {
        nlohmann::json devices = nlohmann::json::array();
        for (const auto& device : record.lstDevices)
            devices.push_back({{"port", device.first}, {"id", device.second}});
        fields["devices"] = devices;
    }
    if (record.nCode == kNoticeSimLocked) {
        fields["restart"] = record.bRestartAccepted;
        text += record.bRestartAccepted ? " (restart requested)" : " (no restart)";
    }
    // --quiet: the phase notices are not shown (they still count).
    if (!m_options.bQuiet || (record.nCode != kNoticePhaseStart && record.nCode != kNoticePhaseEnd))
        m_printer.Print("notice", text, fields);
    if (m_pCheck)
        m_pCheck->OnNotice(record.nCode);

    switch (record.nCode) {
    case kNoticeDeviceList:
        m_lstDevices = record.lstDevices;
        ++m_nListCount;
        PrintDevices("devices");
        if (m_lstDevices.empty()) {
            m_bReady = false;
            m_bGone = true;
            m_prompt = Prompt::None;
        }
        break;
    case kNoticePhaseStart:
        // Work on a device that was ready: a new initialisation, whose ready
        // is still to come.
        m_bReady = false;
        if (!m_bBusy)
            m_nBusySinceMs = m_printer.ElapsedMs();
        m_bBusy = true;
        m_bGone = false;
        break;
    case kNoticePinRequired:
    case kNoticeCodeStillRequired:
        m_bBusy = false;
        m_bReady = false;
        RefreshPinState(true);
        break;
    case kNoticePhaseEnd:
    case kNoticeSimTimeout:
        m_bBusy = false;
        break;
    case kNoticeDeviceGone:
        m_bBusy = false;
        m_bReady = false;
        m_bGone = true;
        m_prompt = Prompt::None;
        break;
    case kNoticeSimLocked:
        ++m_nLockCount;
        break;
    default:
        break;
    }
}

void CHostApp::HandleEvent(const HostRecord& record)
{
    const CodeName name = EventName(record.nCode);
    nlohmann::json fields{{"event", record.nCode}, {"name", name.strName}, {"meaning", name.strMeaning}};
    std::string text = "event " + std::to_string(record.nCode) + " " + name.strName + ": " + name.strMeaning;
    if (record.nCode == kEventSimState) {
        fields["simState"] = record.nSimState;
        text += " (state " + std::to_string(record.nSimState) +
                (record.nSimState == dmp::kSimStateNone ? ", no SIM)" : ")");
    }
    m_printer.Print("event", text, fields);
    if (m_pCheck)
        m_pCheck->OnEvent(record.nCode);
    switch (record.nCode) {
    case kEventInitComplete:
        m_bBusy = false;
        PrintReady();
        break;
    case kEventDeviceRemoved:
    case kEventDeviceRejected:
    case kEventDeviceRejected2:
        m_bReady = false;
        m_prompt = Prompt::None;
        break;
    default:
        break;
    }
}

void CHostApp::PrintReady()
{
    const int port = m_pDeviceMgr->GetCurrentDevicePort();
    if (port == 0) {
        m_bReady = false;
        m_printer.Print("ready", "initialisation ended but no device is present", nlohmann::json{{"ready", false}});
        return;
    }
    const wchar_t* label = m_pDeviceMgr->GetSimTypeLabel();
    m_strSimLabel = label ? platform::WideToUtf8(label) : std::string();
    const std::string device = Narrow(m_pMultiDeviceMgr->GetDeviceName());
    m_bReady = true;
    m_iReadyPort = port;
    m_bGone = false;
    m_prompt = Prompt::None;
    m_printer.Print("ready",
                    "device ready: port " + std::to_string(port) + " " + device + ", SIM type " + m_strSimLabel +
                        ", card type " + std::to_string(m_pDeviceMgr->GetCardType()),
                    nlohmann::json{{"ready", true},
                                   {"port", port},
                                   {"device", device},
                                   {"simLabel", m_strSimLabel},
                                   {"cardType", m_pDeviceMgr->GetCardType()}});
}

void CHostApp::RefreshPinState(bool announce)
{
    unsigned char state = 0;
    unsigned char second = 0;
    char text[128] = {0};
    int error = 0;
    if (!m_pDeviceMgr->GetPinState(&state, &second, text, &error)) {
        if (announce)
            m_printer.Print(
                "prompt", "a code is asked for, but the PIN state cannot be read (error " + std::to_string(error) + ")",
                nlohmann::json{{"prompt", "unknown"}});
        return;
    }
    unsigned char pinAttempts = 0;
    unsigned char pukAttempts = 0;
    int enabled = 0;
    int infoError = 0;
    const bool haveInfo = m_pDeviceMgr->GetPinInfo(0, &pinAttempts, nullptr, &pukAttempts, &enabled, &infoError);
    const std::string label(text, strnlen(text, sizeof(text)));
    Prompt prompt = Prompt::None;
    if (state == 1)
        prompt = Prompt::Pin;
    else if (state == 3)
        prompt = (haveInfo && pukAttempts == 0) ? Prompt::Blocked : Prompt::Puk;
    const bool changed = prompt != m_prompt;
    m_prompt = prompt;
    if (!announce && !changed)
        return;
    nlohmann::json fields{{"state", label}, {"pinAttempts", pinAttempts}, {"pukAttempts", pukAttempts}};
    switch (prompt) {
    case Prompt::Pin:
        fields["prompt"] = "pin";
        m_printer.Print("prompt", "enter the PIN (pin CODE): " + Attempts(pinAttempts), fields);
        break;
    case Prompt::Puk:
        fields["prompt"] = "puk";
        m_printer.Print("prompt", "the SIM is blocked: unblock it (puk PUK NEWPIN): " + Attempts(pukAttempts, "PUK "),
                        fields);
        break;
    case Prompt::Blocked:
        fields["prompt"] = "blocked";
        m_printer.Print("prompt", "the SIM is blocked for good: no PUK attempts left", fields);
        break;
    case Prompt::None:
        if (announce) {
            fields["prompt"] = "none";
            m_printer.Print("prompt", "no code is asked for (" + label + ")", fields);
        }
        break;
    }
}

void CHostApp::PrintDevices(const char* type)
{
    const int current = m_pDeviceMgr ? m_pDeviceMgr->GetCurrentDevicePort() : 0;
    nlohmann::json devices = nlohmann::json::array();
    std::string text;
    for (const auto& device : m_lstDevices) {
        devices.push_back({{"port", device.first}, {"id", device.second}, {"current", device.first == current}});
        text += (text.empty() ? "" : ", ") + std::string("port ") + std::to_string(device.first) + " " + device.second +
                (device.first == current ? " (current)" : "");
    }
    if (std::string(type) == "choice")
        text = "choose a device with use PORT: " + text;
    else
        text = m_lstDevices.empty() ? "devices: none" : "devices: " + text;
    m_printer.Print(type, text, nlohmann::json{{"devices", devices}});
}

void CHostApp::PrintStatus()
{
    const int port = m_pDeviceMgr->GetCurrentDevicePort();
    const wchar_t* label = m_pDeviceMgr->GetSimTypeLabel();
    const std::string simLabel = label ? platform::WideToUtf8(label) : std::string();
    unsigned char state = 0;
    unsigned char second = 0;
    char text[128] = {0};
    int error = 0;
    const bool haveState = m_pDeviceMgr->GetPinState(&state, &second, text, &error);
    unsigned char pinAttempts = 0;
    unsigned char pukAttempts = 0;
    int enabled = 0;
    int infoError = 0;
    const bool haveInfo = m_pDeviceMgr->GetPinInfo(0, &pinAttempts, nullptr, &pukAttempts, &enabled, &infoError);
    const std::string device = Narrow(m_pMultiDeviceMgr->GetDeviceName());
    const std::string pinText = haveState ? std::string(text, strnlen(text, sizeof(text))) : "unknown";
    nlohmann::json fields{{"ready", m_bReady},
                          {"port", port},
                          {"device", device},
                          {"operator", Narrow(m_pMultiDeviceMgr->GetOperatorName())},
                          {"kind", m_pMultiDeviceMgr->GetDeviceKind()},
                          {"cardType", m_pDeviceMgr->GetCardType()},
                          {"simLabel", simLabel},
                          {"pinState", pinText}};
    std::string line = "status: " + std::string(m_bReady ? "ready" : "not ready") + ", port " + std::to_string(port) +
                       ", device " + (device.empty() ? "-" : device) + ", SIM type " + simLabel + ", PIN state " +
                       pinText;
    if (haveInfo) {
        fields["pinAttempts"] = pinAttempts;
        fields["pukAttempts"] = pukAttempts;
        fields["pinEnabled"] = enabled != 0;
        line += ", PIN " + std::string(enabled ? "enabled" : "disabled") + ", " + std::to_string(pinAttempts) +
                " PIN and " + std::to_string(pukAttempts) + " PUK attempts left";
    }
    unsigned char pin2Attempts = 0;
    unsigned char puk2Attempts = 0;
    int pin2Enabled = 0;
    if (m_pDeviceMgr->GetPinInfo(1, &pin2Attempts, nullptr, &puk2Attempts, &pin2Enabled, &infoError)) {
        fields["pin2Attempts"] = pin2Attempts;
        fields["puk2Attempts"] = puk2Attempts;
        line +=
            ", " + std::to_string(pin2Attempts) + " PIN2 and " + std::to_string(puk2Attempts) + " PUK2 attempts left";
    }
    fields["offline"] = m_bOffline;
    line += std::string(", off-line ") + (m_bOffline ? "on" : "off");
    m_printer.Print("status", line, fields);
}

void CHostApp::Execute(const ConsoleCommand& consoleCommand)
{
    using emuscenario::CommandVerb;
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
        m_nSleepUntilMs = m_printer.ElapsedMs() + command.nNumber;
        break;
    case CommandVerb::Quit:
        m_bQuit = true;
        if (m_bBusy)
            m_printer.Print("stop", "stopping while a device is being brought up", nlohmann::json{{"reason", "quit"}});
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
    if (!m_bChoicePending && found->first == current) {
        m_printer.Print("use", "port " + std::to_string(current) + " is already the current device: nothing to do",
                        nlohmann::json{{"port", current}, {"switching", false}});
        return;
    }
    const char* op = m_pMultiDeviceMgr->GetOperatorName();
    // Another device is brought up: "wait ready" waits for it.
    if (found->first != m_iReadyPort)
        m_bReady = false;
    m_printer.Print("use", "switching to port " + std::to_string(found->first) + " " + found->second,
                    nlohmann::json{{"port", found->first}, {"switching", true}});
    m_pMultiDeviceMgr->SetCurrentDevice(found->second.c_str(), op ? op : "", found->first);
    m_bChoicePending = false;
}

void CHostApp::SetOffLine(bool on)
{
    m_pDeviceMgr->OffLine(on);
    m_bOffline = on;
    m_printer.Print("offline", std::string("off-line mode ") + (on ? "on" : "off"), nlohmann::json{{"offline", on}});
}

void CHostApp::StartWait(const emuscenario::HostCommand& command)
{
    m_bWaiting = true;
    m_wait = command;
    m_nWaitStartMs = m_printer.ElapsedMs();
    if (command.waitTarget == emuscenario::WaitTarget::Ready && m_bReady) {
        m_printer.Print("wait", "already ready on port " + std::to_string(m_iReadyPort),
                        nlohmann::json{{"port", m_iReadyPort}});
    }
}

void CHostApp::Control(const ConsoleCommand& command)
{
    static const char* const kNames[] = {"", "plug", "unplug", "remove-sim", "insert-sim", "event"};
    const char* name = kNames[static_cast<int>(command.control)];
    auto control = reinterpret_cast<DetectDevEmuControlFn>(m_detectModule.GetSymbol(DETECTDEV_EMU_CONTROL));
    if (!control || !m_bHaveScenario) {
        m_printer.Print("error",
                        std::string(name) + ": the detection module is not the simulator, or no scenario runs");
        return;
    }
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
                    nlohmann::json{{"action", name}, {"ports", command.lstPorts}, {"code", command.nCode}});
}

void CHostApp::StartCodeOperation(const ConsoleCommand& consoleCommand)
{
    using emuscenario::CommandVerb;
    const emuscenario::HostCommand& command = consoleCommand.base;
    IDeviceMgr* mgr = m_pDeviceMgr;
    const std::vector<std::string> args = command.lstArgs;
    const CommandVerb verb = command.verb;
    const unsigned char kind = static_cast<unsigned char>(consoleCommand.nKind);
    static const char* const kNames[] = {"pin", "puk", "change-pin", "enable-pin", "disable-pin"};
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
        CProgressTicker ticker(m_printer, "... " + m_strCodeOperation + " under way");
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
        result.nAttempts = attempts == 0xFF ? -1 : attempts;
    }
    FinishCodeOperation(result);
}

void CHostApp::FinishCodeOperation(const CodeOpResult& result)
{
    nlohmann::json fields{{"command", m_strCodeOperation}, {"ok", result.bOk}, {"code", result.nCode}};
    std::string text = m_strCodeOperation;
    if (result.bOk) {
        text += ": accepted";
    } else {
        const std::string meaning = PinResultMeaning(result.nCode);
        fields["meaning"] = meaning;
        text += ": refused (code " + std::to_string(result.nCode) + ": " + meaning + ")";
    }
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
    RefreshPinState(false);
}

bool CHostApp::WaitSatisfied()
{
    using emuscenario::WaitTarget;
    switch (m_wait.waitTarget) {
    case WaitTarget::Ready:
        return m_bReady;
    case WaitTarget::Pin:
        return m_prompt == Prompt::Pin;
    case WaitTarget::Puk:
        return m_prompt == Prompt::Puk || m_prompt == Prompt::Blocked;
    case WaitTarget::Choice:
        return m_bChoicePending;
    case WaitTarget::Lock:
        if (m_nLockSeen < m_nLockCount) {
            m_nLockSeen = m_nLockCount;
            return true;
        }
        return false;
    case WaitTarget::Gone:
        return m_bGone;
    case WaitTarget::List:
        // A device list that no earlier "wait list" has taken.
        if (m_nListSeen < m_nListCount) {
            m_nListSeen = m_nListCount;
            return true;
        }
        return false;
    case WaitTarget::Quiet: {
        const int quietMs = m_wait.nTimeoutMs > 0 ? std::min(m_wait.nTimeoutMs / 2, kQuietMs) : kQuietMs;
        if (m_printer.ElapsedMs() - m_printer.LastPrintMs() < quietMs)
            return false;
        auto pending = reinterpret_cast<DetectDevEmuPendingFn>(m_detectModule.GetSymbol(DETECTDEV_EMU_PENDING));
        return !pending || pending() <= 0;
    }
    }
    return false;
}

void CHostApp::Tick()
{
    const int64_t now = m_printer.ElapsedMs();
    if (now - m_printer.LastPrintMs() < kTickMs || now - m_nLastTickMs < kTickMs)
        return;
    m_nLastTickMs = now;
    if (m_bBusy)
        m_printer.Progress("... the device is being brought up, waiting for the SIM (" +
                           std::to_string((now - m_nBusySinceMs) / 1000) + " s)");
    else if (m_bWaiting)
        m_printer.Progress(std::string("... waiting for ") + emuscenario::WaitTargetName(m_wait.waitTarget));
}

} // namespace host
