// The database's state, the Mobile Broadband interfaces, hooks, faults and
// counters.
#include "EmuState.h"

namespace emuos {

State& GetState()
{
    static auto* state = new State; // outlives every static user
    return *state;
}

emudev::SimCardConfig CardConfigOf(const SimPinState& pin)
{
    emudev::SimCardConfig config;
    config.bPinEnabled = pin.pin1Enabled;
    config.strPin = pin.pin1;
    config.strPuk = pin.puk1;
    config.strPin2 = pin.pin2;
    config.strPuk2 = pin.puk2;
    config.nPinAttempts = pin.pin1Attempts;
    config.nPukAttempts = pin.puk1Attempts;
    config.nPin2Attempts = pin.pin2Attempts;
    config.nPuk2Attempts = pin.puk2Attempts;
    return config;
}

SimPinState PinStateOf(const emudev::CSimCard& card)
{
    SimPinState pin;
    pin.pin1 = card.Lock(0).strCode;
    pin.puk1 = card.Lock(0).strPuk;
    pin.pin2 = card.Lock(1).strCode;
    pin.puk2 = card.Lock(1).strPuk;
    pin.pin1Attempts = card.Lock(0).nAttempts;
    pin.puk1Attempts = card.Lock(0).nPukAttempts;
    pin.pin2Attempts = card.Lock(1).nAttempts;
    pin.puk2Attempts = card.Lock(1).nPukAttempts;
    pin.pin1Enabled = card.IsPinEnabled();
    return pin;
}

MbnInterfaceState* FindInterface(State& state, const std::wstring& id)
{
    for (auto& entry : state.interfaces)
        if (entry.first == id)
            return &entry.second;
    return nullptr;
}

void AddMbnInterface(const std::wstring& interfaceId, const SimPinState& pin)
{
    State& state = GetState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (MbnInterfaceState* existing = FindInterface(state, interfaceId)) {
            existing->card = emudev::CSimCard(CardConfigOf(pin));
            return;
        }
        state.interfaces.emplace_back(interfaceId, MbnInterfaceState(pin));
    }
    NotifyInterfaceArrival(interfaceId);
}

void RemoveMbnInterface(const std::wstring& interfaceId)
{
    State& state = GetState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        bool found = false;
        for (auto it = state.interfaces.begin(); it != state.interfaces.end(); ++it) {
            if (it->first == interfaceId) {
                state.interfaces.erase(it);
                found = true;
                break;
            }
        }
        if (!found)
            return;
    }
    NotifyInterfaceRemoval(interfaceId);
}

void SetMbnBehaviour(const std::wstring& interfaceId, const EmuMbnBehaviour& behaviour)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (MbnInterfaceState* entry = FindInterface(state, interfaceId))
        entry->behaviour = behaviour;
}

std::optional<SimPinState> GetPinState(const std::wstring& interfaceId)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (MbnInterfaceState* entry = FindInterface(state, interfaceId))
        return PinStateOf(entry->card);
    return std::nullopt;
}

void SetPinRequestHook(PinRequestHook hook)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.pinHook = std::move(hook);
}

void SetUnadviseHook(std::function<void()> hook)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.unadviseHook = std::move(hook);
}

void SetFaults(const EmuFaults& faults)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.faults = faults;
}

void Clear()
{
    WaitServiceIdle(); // nothing of an earlier use is still on its way
    State& state = GetState();
    PinRequestHook oldHook;
    std::function<void()> oldUnadvise;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.registry = std::make_shared<RegNode>();
        state.devices.clear();
        state.controlDevices.clear();
        state.interfaces.clear();
        state.modems.clear();
        state.faults = EmuFaults();
        oldHook = std::move(state.pinHook);
        oldUnadvise = std::move(state.unadviseHook);
        state.pinHook = nullptr;
        state.unadviseHook = nullptr;
    }
}

EmuCounters GetCounters()
{
    const Counters& c = GetState().counters;
    EmuCounters out;
    out.openKeys = c.openKeys;
    out.openDeviceSets = c.openDeviceSets;
    out.openFiles = c.openFiles;
    out.liveObjects = c.liveObjects;
    out.liveStrings = c.liveStrings;
    out.liveArrays = c.liveArrays;
    out.advisedSinks = c.advisedSinks;
    out.comInits = c.comInits;
    out.keysOpened = c.keysOpened;
    out.deviceSetsOpened = c.deviceSetsOpened;
    out.filesOpened = c.filesOpened;
    out.ioctls = c.ioctls;
    out.managersCreated = c.managersCreated;
    out.pinRequests = c.pinRequests;
    return out;
}

void ResetTotals()
{
    Counters& c = GetState().counters;
    c.keysOpened = 0;
    c.deviceSetsOpened = 0;
    c.filesOpened = 0;
    c.ioctls = 0;
    c.managersCreated = 0;
    c.pinRequests = 0;
}

} // namespace emuos
