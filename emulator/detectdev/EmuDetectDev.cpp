#include "EmuDetectDev.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace emudev {

using emuscenario::ActionKind;
using emuscenario::ActivateMode;

CEmuDetectDev::CEmuDetectDev(const emuscenario::Scenario& scenario, std::shared_ptr<IEmuClock> clock)
    : m_pClock(clock ? std::move(clock) : std::make_shared<CSteadyClock>()), m_lstTimeline(scenario.lstTimeline),
      m_command(*this)
{
    for (const emuscenario::ModemConfig& config : scenario.lstModems)
        m_lstModems.emplace_back(config);
}

CEmuDetectDev::~CEmuDetectDev()
{
    m_pump.Stop();
    m_pDatabase.reset(); // before the modems it answers for
}

void CEmuDetectDev::SetDatabase(std::unique_ptr<IModemDatabase> database)
{
    m_pDatabase = std::move(database);
}

// --- IDetectDev ------------------------------------------------------------

IUniComm* CEmuDetectDev::CreateUniCommInstance()
{
    return &m_command;
}

int CEmuDetectDev::GetDeviceKind(const char* deviceId)
{
    if (!deviceId)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const EmuModem& modem : m_lstModems) {
        if (strncmp(modem.m_config.strDeviceId.c_str(), deviceId, 128) == 0)
            return modem.m_config.nDeviceKind;
    }
    return 0;
}

bool CEmuDetectDev::CheckSimRecord(const unsigned char* record)
{
    // A record read from a card starts with "SR".
    return record && record[0] == 'S' && record[1] == 'R';
}

int CEmuDetectDev::ActivateDevice(const PRODUCT_INFO* device)
{
    if (!device)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    EmuModem* modem = FindModem(device->iPort);
    if (!modem || !modem->m_bPlugged)
        return 0;
    switch (modem->m_config.activate) {
    case ActivateMode::Fail:
        return 0;
    case ActivateMode::InUse:
        m_iCurrentPort = modem->m_config.iPort;
        return 2;
    case ActivateMode::Ok:
        break;
    }
    m_iCurrentPort = modem->m_config.iPort;
    modem->m_nActivatedAtMs = m_pClock->NowMs();
    modem->m_card.PowerOn();
    return 1;
}

bool CEmuDetectDev::GetCurrentProduct(PRODUCT_INFO* product)
{
    if (!product)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    EmuModem* modem = Current();
    if (!modem)
        return false;
    memset(product, 0, sizeof(*product));
    snprintf(product->szDeviceId, sizeof(product->szDeviceId), "%s", modem->m_config.strDeviceId.c_str());
    product->iPort = modem->m_config.iPort;
    product->iExtra = modem->m_config.iExtra;
    return true;
}

void CEmuDetectDev::SetEventSink(IDeviceEvent* sink)
{
    m_pSink = sink;
    if (sink && m_bAutoStart)
        Start();
}

void CEmuDetectDev::Release()
{
    Stop();
    m_pSink = nullptr;
    const std::function<void(CEmuDetectDev*)> hook = m_fnOnRelease;
    if (hook)
        hook(this); // may destroy this object: nothing touches it afterwards
}

// --- timeline --------------------------------------------------------------

void CEmuDetectDev::Start()
{
    if (m_bStarted.exchange(true))
        return;
    // All or nothing: the whole timeline is queued before the thread runs
    // any of it; one that cannot be queued, or a thread that cannot be made
    // (no memory, no system resources), drops what is queued, and the start
    // can be made again.
    try {
        int64_t due = 0;
        for (const emuscenario::TimelineStep& step : m_lstTimeline) {
            due += step.nAfterMs;
            m_pump.Post(due, [this, step]() { RunStep(step); });
        }
        m_pump.Start();
    } catch (...) {
        m_pump.Stop();
        m_bStarted.store(false);
        throw;
    }
}

void CEmuDetectDev::PostStep(const emuscenario::TimelineStep& step)
{
    m_pump.Start();
    m_pump.Post(step.nAfterMs, [this, step]() { RunStep(step); });
}

bool CEmuDetectDev::HasModem(int port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return FindModem(port) != nullptr;
}

void CEmuDetectDev::RunStep(const emuscenario::TimelineStep& step)
{
    switch (step.kind) {
    case ActionKind::Plug:
        Plug(step.lstPorts);
        break;
    case ActionKind::Unplug:
        Unplug(step.lstPorts);
        break;
    case ActionKind::RemoveSim:
        RemoveSim(step.iPort);
        break;
    case ActionKind::InsertSim:
        InsertSim(step.iPort);
        break;
    case ActionKind::Event:
        RaiseEvent(step.nCode);
        break;
    }
}

void CEmuDetectDev::Stop()
{
    m_pump.Stop();
}

void CEmuDetectDev::Plug(const std::vector<int>& ports)
{
    std::vector<PRODUCT_INFO> list;
    std::vector<emuscenario::ModemConfig> added;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int port : ports) {
            EmuModem* modem = FindModem(port);
            if (!modem || modem->m_bPlugged)
                continue;
            modem->m_bPlugged = true;
            m_lstPlugOrder.push_back(port);
            added.push_back(modem->m_config);
        }
        if (added.empty())
            return;
        list = PluggedList();
    }
    // The database is filled outside the lock: its service thread calls back
    // into PinOperation.
    if (m_pDatabase) {
        for (const emuscenario::ModemConfig& config : added)
            m_pDatabase->AddModem(config);
    }
    RaiseList(std::move(list));
}

void CEmuDetectDev::Unplug(const std::vector<int>& ports)
{
    std::vector<PRODUCT_INFO> list;
    std::vector<emuscenario::ModemConfig> removed;
    bool wasCurrent = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int port : ports) {
            EmuModem* modem = FindModem(port);
            if (!modem || !modem->m_bPlugged)
                continue;
            modem->m_bPlugged = false;
            m_lstPlugOrder.erase(std::remove(m_lstPlugOrder.begin(), m_lstPlugOrder.end(), port), m_lstPlugOrder.end());
            removed.push_back(modem->m_config);
            if (m_iCurrentPort == port) {
                wasCurrent = true;
                m_iCurrentPort = 0;
            }
        }
        if (removed.empty())
            return;
        list = PluggedList();
    }
    if (m_pDatabase) {
        for (const emuscenario::ModemConfig& config : removed)
            m_pDatabase->RemoveModem(config);
    }
    if (wasCurrent)
        Raise(kEventDeviceRemoved, nullptr);
    RaiseList(std::move(list));
}

void CEmuDetectDev::RemoveSim(int port)
{
    bool current = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EmuModem* modem = FindModem(port);
        if (!modem || !modem->m_card.IsPresent())
            return;
        modem->m_card.Remove();
        current = modem->m_bPlugged && m_iCurrentPort == port;
    }
    if (current) {
        int state = dmp::kSimStatusAbsent;
        Raise(kEventSimState, &state);
    }
}

void CEmuDetectDev::InsertSim(int port)
{
    bool current = false;
    int state = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EmuModem* modem = FindModem(port);
        if (!modem || modem->m_card.IsPresent())
            return;
        modem->m_card.Insert();
        modem->m_card.PowerOn();
        state = modem->m_card.Status();
        current = modem->m_bPlugged && m_iCurrentPort == port;
    }
    if (current)
        Raise(kEventSimState, &state);
}

void CEmuDetectDev::RaiseEvent(int code)
{
    // Device lists and SIM states carry data: they come from the steps above.
    if (code == kEventDeviceList || code == kEventSimState)
        return;
    Raise(code, nullptr);
}

std::vector<PRODUCT_INFO> CEmuDetectDev::PluggedList()
{
    std::vector<PRODUCT_INFO> list;
    for (int port : m_lstPlugOrder) {
        const EmuModem* modem = FindModem(port);
        PRODUCT_INFO info;
        memset(&info, 0, sizeof(info));
        snprintf(info.szDeviceId, sizeof(info.szDeviceId), "%s", modem->m_config.strDeviceId.c_str());
        info.iPort = modem->m_config.iPort;
        info.iExtra = modem->m_config.iExtra;
        list.push_back(info);
    }
    return list;
}

void CEmuDetectDev::RaiseList(std::vector<PRODUCT_INFO> list)
{
    PRODUCT_LIST data;
    data.iCount = static_cast<int>(list.size());
    data.pProducts = list.empty() ? nullptr : list.data();
    Raise(kEventDeviceList, &data);
}

void CEmuDetectDev::Raise(int code, void* data)
{
    IDeviceEvent* sink = m_pSink;
    if (sink)
        sink->OnDeviceEvent(code, data);
}

// --- the current modem -----------------------------------------------------

EmuModem* CEmuDetectDev::FindModem(int port)
{
    for (EmuModem& modem : m_lstModems) {
        if (modem.m_config.iPort == port)
            return &modem;
    }
    return nullptr;
}

EmuModem* CEmuDetectDev::Current()
{
    if (m_iCurrentPort == 0)
        return nullptr;
    EmuModem* modem = FindModem(m_iCurrentPort);
    return modem && modem->m_bPlugged ? modem : nullptr;
}

int CEmuDetectDev::CurrentPort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EmuModem* modem = Current();
    return modem ? modem->m_config.iPort : 0;
}

bool CEmuDetectDev::IsSimReady()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EmuModem* modem = Current();
    if (!modem || modem->m_config.nSimReadyAfterMs < 0)
        return false;
    return m_pClock->NowMs() - modem->m_nActivatedAtMs >= modem->m_config.nSimReadyAfterMs;
}

int CEmuDetectDev::CardType()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EmuModem* modem = Current();
    return modem ? modem->m_config.nCardType : dmp::kCardTypeUndecided;
}

bool CEmuDetectDev::PinState(unsigned char& state, unsigned char& attempts, std::string& text, int& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EmuModem* modem = Current();
    if (!modem) {
        error = kErrNoDevice;
        return false;
    }
    error = 0;
    const CSimCard& card = modem->m_card;
    if (!card.IsPresent()) {
        state = kPinStateNone;
        attempts = 0;
        text = "NO SIM";
        return true;
    }
    switch (card.State()) {
    case CodeState::Ready:
        state = kPinStateNone;
        attempts = static_cast<unsigned char>(card.Lock(0).nAttempts);
        text = "READY";
        break;
    case CodeState::PinRequired:
        state = kPinStatePin;
        attempts = static_cast<unsigned char>(card.Lock(0).nAttempts);
        text = "SIM PIN";
        break;
    case CodeState::PukRequired:
        state = kPinStatePuk;
        attempts = static_cast<unsigned char>(card.Lock(0).nPukAttempts);
        text = "SIM PUK";
        break;
    case CodeState::Blocked:
        state = kPinStatePuk;
        attempts = 0;
        text = "SIM BLOCKED";
        break;
    }
    return true;
}

bool CEmuDetectDev::PinRequest(int& value, int& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EmuModem* modem = Current();
    if (!modem) {
        error = kErrNoDevice;
        return false;
    }
    if (!modem->m_card.IsPresent()) {
        error = dmp::kCmeNoSim;
        return false;
    }
    error = 0;
    switch (modem->m_card.State()) {
    case CodeState::Ready:
        value = kPinRequestNone;
        break;
    case CodeState::PinRequired:
        value = kPinRequestPin;
        break;
    case CodeState::PukRequired:
        value = kPinRequestPuk;
        break;
    case CodeState::Blocked:
        value = kPinRequestBlocked;
        break;
    }
    return true;
}

bool CEmuDetectDev::PinInfo(int kind, int& pinAttempts, int& pukAttempts, bool& enabled, int& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EmuModem* modem = Current();
    if (!modem) {
        error = kErrNoDevice;
        return false;
    }
    if (!modem->m_card.IsPresent()) {
        error = dmp::kCmeNoSim;
        return false;
    }
    if (kind != 0 && kind != 1) {
        error = dmp::kCmeBadParameters;
        return false;
    }
    const CodeLock& codes = modem->m_card.Lock(kind);
    pinAttempts = codes.nAttempts;
    pukAttempts = codes.nPukAttempts;
    enabled = kind == 0 ? modem->m_card.IsPinEnabled() : true;
    error = 0;
    return true;
}

bool CEmuDetectDev::PortName(int kind, std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EmuModem* modem = Current();
    if (!modem || kind != 3)
        return false;
    name = modem->m_config.strCommandPort;
    return true;
}

bool CEmuDetectDev::SimRecord(unsigned char* record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EmuModem* modem = Current();
    if (!modem || !modem->m_card.IsPresent())
        return false;
    memset(record, 0, 24);
    record[0] = 'S';
    record[1] = 'R';
    record[2] = static_cast<unsigned char>(modem->m_card.Status());
    record[3] = static_cast<unsigned char>(modem->m_config.nCardType);
    // An IMSI-like number made from the port.
    snprintf(reinterpret_cast<char*>(record + 4), 20, "00101%010d",
             modem->m_config.iPort < 0 ? 0 : modem->m_config.iPort);
    return true;
}

bool CEmuDetectDev::LockState(int& state, int& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EmuModem* modem = Current();
    if (!modem) {
        error = kErrNoDevice;
        return false;
    }
    state = modem->m_nLockState;
    error = 0;
    return true;
}

bool CEmuDetectDev::SimStatus(int& status, int& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EmuModem* modem = Current();
    if (!modem) {
        error = kErrBusy;
        return false;
    }
    status = modem->m_card.Status();
    error = 0;
    return true;
}

bool CEmuDetectDev::Restart()
{
    int port = 0;
    int delayMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        EmuModem* modem = Current();
        if (!modem)
            return false;
        port = modem->m_config.iPort;
        delayMs = modem->m_config.nRestartMs;
        if (modem->m_config.bLockClearedByRestart)
            modem->m_nLockState = 0;
    }
    // The modem drops off the bus and comes back; both on the emulator's thread.
    m_pump.Start();
    m_pump.Post(0, [this, port]() { Unplug(port); });
    m_pump.Post(delayMs, [this, port]() { Plug(port); });
    return true;
}

CodeResult CEmuDetectDev::PinOperation(int port, PinOp op, int kind, const std::string& first,
                                       const std::string& second, bool& found)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    EmuModem* modem = port == 0 ? Current() : FindModem(port);
    found = modem && modem->m_bPlugged;
    if (!found)
        return CodeResult{false, kErrNoDevice, 0};
    return modem->m_card.Apply(op, kind, first, second);
}

} // namespace emudev
