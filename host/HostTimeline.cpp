// What the plug-in's callbacks report, as the host shows it: the notices and
// events taken from the record queue, the device list, the PIN state and the
// status.
#include <cstring>
#include <string>

#include "HostApp.h"
#include "InputReader.h"
#include "Names.h"
#include "Platform/TextConv.h"

namespace host {
namespace {

// Records that the main loop pops from the queue come to Handle one at a time and are turned into
// printed lines and into the state the host keeps. Notices and events set the ready, busy, gone
// and prompt members and the list and lock counters, which the loop's waits and progress lines
// read. When a code is asked for or initialisation ends, the plug-in is queried again, because the
// record alone does not hold the details. Most output goes out twice in one call, as text for a
// person and as JSON fields.
std::string Narrow(const char* text)
{
    // A null name gives an empty string, and at most 256 bytes are read, so a longer name is cut
    // there.
    return text ? std::string(text, strnlen(text, 256)) : std::string();
}

} // namespace

// The word passed in brings its own trailing space: 3 with "PUK " gives "3 PUK attempts left", and
// 1 gives "1 PUK attempt left".
std::string CHostApp::Attempts(int n, const char* what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "attempt left" : "attempts left");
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
                        JsonObject({{"notify", record.nCode}, {"name", name.strName}, {"target", record.strText}}));
        if (record.nCode == kNotifyChoiceNeeded) {
            // Stays set until a current device change is reported, so a "wait choice" that starts
            // after this notice is still met. The list printed is the one from the last device
            // list notice.
            m_bChoicePending = true;
            PrintDevices("choice");
        }
        break;
    }
    case HostRecord::Kind::MultiEvent:
        // Only code 1, a changed current device, has an effect; other codes are dropped without a
        // line.
        if (record.nCode == 1) {
            m_bChoicePending = false;
            m_printer.Print("current", "current device changed: " + record.strText,
                            JsonObject({{"device", record.strText}}));
        }
        break;
    case HostRecord::Kind::Input:
        // The refused line is not queued, and the lines after it still run.
        if (record.bTooLong) {
            m_printer.Print("error", "line too long (more than " + std::to_string(kMaxCommandLength) +
                                         " characters): refused, nothing run");
            break;
        }
        m_lstInput.push_back(record.strText);
        break;
    case HostRecord::Kind::InputEnd:
        // Only marked here: NextCommand ends the program once the lines already queued have been
        // taken.
        m_bInputEnded = true;
        break;
    }
}

// The notice is printed and passed to the check before the state changes, so lines that follow
// from it, such as the device list or a PIN prompt, come after it.
void CHostApp::HandleNotice(const HostRecord& record)
{
    const CodeName name = NoticeName(record.nCode);
    nlohmann::json fields =
        JsonObject({{"notice", record.nCode}, {"name", name.strName}, {"meaning", name.strMeaning}});
    std::string text = "notice " + std::to_string(record.nCode) + " " + name.strName + ": " + name.strMeaning;
    if (record.nCode == kNoticeDeviceList) {
        nlohmann::json devices = nlohmann::json(nlohmann::json::value_t::array);
        for (const auto& device : record.lstDevices)
            devices.push_back(JsonObject({{"port", device.first}, {"id", device.second}}));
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
        {
            std::vector<int> ports;
            for (const auto& device : m_lstDevices)
                ports.push_back(device.first);
            // The line editor was given the same port object, so it works with the ports of the
            // newest list.
            m_pConsolePorts->Set(ports);
        }
        // A count, not a flag: "wait list" compares it with the count last taken. After two lists
        // with none taken, the first wait ends at once and takes both, and the next one needs a
        // third list.
        ++m_nListCount;
        PrintDevices("devices");
        // An empty list means that no device is left, so readiness and any open prompt end with
        // it.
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
        // Only the first phase start sets the time, so the seconds in the progress line run over
        // repeated phases and do not start again with each.
        if (!m_bBusy)
            m_nBusySinceMs = m_printer.ElapsedMs();
        m_bBusy = true;
        m_bGone = false;
        break;
    case kNoticePinRequired:
    case kNoticeCodeStillRequired:
        m_bBusy = false;
        m_bReady = false;
        // Announced even if the prompt is the same as before, so that a code asked for again shows
        // the attempts now left.
        RefreshPinState(true);
        break;
    // The end of a phase clears only the busy state. Readiness is set by PrintReady, after the
    // event that completes initialisation.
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
        // Counted as the lists are, so a lock notice that came before "wait lock" still satisfies
        // it.
        ++m_nLockCount;
        break;
    default:
        break;
    }
}

// Completed initialisation leads to PrintReady, which decides whether there is a ready device.
// Removal and rejection end readiness and the prompt but do not set m_bGone; that is left to the
// notices.
void CHostApp::HandleEvent(const HostRecord& record)
{
    const CodeName name = EventName(record.nCode);
    nlohmann::json fields = JsonObject({{"event", record.nCode}, {"name", name.strName}, {"meaning", name.strMeaning}});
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

// Initialisation can end with no device, which port 0 shows; the host is then marked not ready.
// Otherwise the state is set before the line is printed, and a pending prompt is dropped.
void CHostApp::PrintReady()
{
    const int port = m_pDeviceMgr->GetCurrentDevicePort();
    if (port == 0) {
        m_bReady = false;
        m_printer.Print("ready", "initialisation ended but no device is present", JsonObject({{"ready", false}}));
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
                    JsonObject({{"ready", true},
                                {"port", port},
                                {"device", device},
                                {"simLabel", m_strSimLabel},
                                {"cardType", m_pDeviceMgr->GetCardType()}}));
}

// Asks the plug-in for the PIN state and derives the prompt from it. With announce false it prints
// only when the prompt has changed. If the state cannot be read, m_prompt keeps its earlier value.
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
                JsonObject({{"prompt", "unknown"}}));
        return;
    }
    unsigned char pinAttempts = 0;
    unsigned char pukAttempts = 0;
    int enabled = 0;
    int infoError = 0;
    const bool haveInfo = m_pDeviceMgr->GetPinInfo(0, &pinAttempts, nullptr, &pukAttempts, &enabled, &infoError);
    // The length is bounded by the buffer, so a text that fills all 128 bytes without a terminator
    // is not read past its end.
    const std::string label(text, strnlen(text, sizeof(text)));
    Prompt prompt = Prompt::None;
    // State 1 asks for the PIN and state 3 for the PUK; any other leaves no prompt. State 3 counts
    // as blocked for good only if the attempts were really read as 0: pukAttempts also starts at
    // 0, so without the haveInfo test a failed query would look like a dead SIM.
    if (state == 1)
        prompt = Prompt::Pin;
    else if (state == 3)
        prompt = (haveInfo && pukAttempts == 0) ? Prompt::Blocked : Prompt::Puk;
    // Compared before m_prompt is overwritten, or a change could no longer be seen.
    const bool changed = prompt != m_prompt;
    m_prompt = prompt;
    if (!announce && !changed)
        return;
    nlohmann::json fields = JsonObject({{"state", label}, {"pinAttempts", pinAttempts}, {"pukAttempts", pukAttempts}});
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
        // A prompt that has merely gone away is cleared without a line unless the caller asked for
        // one.
        if (announce) {
            fields["prompt"] = "none";
            m_printer.Print("prompt", "no code is asked for (" + label + ")", fields);
        }
        break;
    }
}

// The type is both the record type printed and the choice of wording. Before the device manager is
// known, current is 0.
void CHostApp::PrintDevices(const char* type)
{
    const int current = m_pDeviceMgr ? m_pDeviceMgr->GetCurrentDevicePort() : 0;
    nlohmann::json devices = nlohmann::json(nlohmann::json::value_t::array);
    std::string text;
    for (const auto& device : m_lstDevices) {
        devices.push_back(
            JsonObject({{"port", device.first}, {"id", device.second}, {"current", device.first == current}}));
        // Two devices with the second one current read "port 3 A, port 5 B (current)"; the comma
        // is put in only once the text is not empty.
        text += (text.empty() ? "" : ", ") + std::string("port ") + std::to_string(device.first) + " " + device.second +
                (device.first == current ? " (current)" : "");
    }
    // Made a string so that the characters are compared and not the pointers.
    if (std::string(type) == "choice")
        text = "choose a device with use PORT: " + text;
    else
        text = m_lstDevices.empty() ? "devices: none" : "devices: " + text;
    m_printer.Print(type, text, JsonObject({{"devices", devices}}));
}

// Readiness and the off-line state come from the host's own members; the rest is asked of the
// plug-in at each call, and no state is changed. The managers are used without a test, so
// StartPlugin must have obtained them.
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
    nlohmann::json fields = JsonObject({{"ready", m_bReady},
                                        {"port", port},
                                        {"device", device},
                                        {"operator", Narrow(m_pMultiDeviceMgr->GetOperatorName())},
                                        {"kind", m_pMultiDeviceMgr->GetDeviceKind()},
                                        {"cardType", m_pDeviceMgr->GetCardType()},
                                        {"simLabel", simLabel},
                                        {"pinState", pinText}});
    // An empty device name shows as "-" in the text, while the JSON field keeps it empty.
    std::string line = "status: " + std::string(m_bReady ? "ready" : "not ready") + ", port " + std::to_string(port) +
                       ", device " + (device.empty() ? "-" : device) + ", SIM type " + simLabel + ", PIN state " +
                       pinText;
    // The counts appear only when they could be read, so a 0 here is a reported 0 and not the
    // starting value.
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
    // The first argument selects the code: 0 above for the PIN, 1 here for PIN2. If this query
    // fails, the PIN2 fields and text are left out and the status is still printed.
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

} // namespace host
