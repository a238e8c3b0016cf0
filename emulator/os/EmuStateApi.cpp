// The database's state, the Mobile Broadband interfaces, hooks, faults and
// counters (the interfaces are the service's, EmuMbnService.h).
#include "EmuMbnService.h"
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

namespace {

// The service's behaviour as the database describes it.
emumbn::MbnBehaviour MbnBehaviourOf(const EmuMbnBehaviour& behaviour)
{
    emumbn::MbnBehaviour out;
    out.requestResult = behaviour.requestResult;
    out.completes = behaviour.completes;
    return out;
}

} // namespace

void AddMbnInterface(const std::wstring& interfaceId, const SimPinState& pin)
{
    MbnService().AddInterface(interfaceId, CardConfigOf(pin));
}

void RemoveMbnInterface(const std::wstring& interfaceId)
{
    MbnService().RemoveInterface(interfaceId);
}

void SetMbnBehaviour(const std::wstring& interfaceId, const EmuMbnBehaviour& behaviour)
{
    MbnService().SetBehaviour(interfaceId, MbnBehaviourOf(behaviour));
}

std::optional<SimPinState> GetPinState(const std::wstring& interfaceId)
{
    std::optional<SimPinState> pin;
    MbnService().ReadCard(interfaceId, [&](const emudev::CSimCard& card) { pin = PinStateOf(card); });
    return pin;
}

void SetPinRequestHook(PinRequestHook hook)
{
    MbnService().SetPinRequestHook(std::move(hook));
}

void SetUnadviseHook(std::function<void()> hook)
{
    MbnService().SetUnadviseHook(std::move(hook));
}

void SetFaults(const EmuFaults& faults)
{
    State& state = GetState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.faults = faults;
    }
    MbnService().SetListFaults(emumbn::MbnListFaults{faults.failGetInterfaces, faults.failGetConnections});
}

void Clear()
{
    WaitServiceIdle(); // nothing of an earlier use is still on its way
    State& state = GetState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.registry = std::make_shared<RegNode>();
        state.devices.clear();
        state.controlDevices.clear();
        state.modems.clear();
        state.faults = EmuFaults();
    }
    MbnService().Clear();
}

EmuCounters GetCounters()
{
    const Counters& c = GetState().counters;
    const emumbn::MbnServiceCounters mbn = MbnService().Counters();
    EmuCounters out;
    out.openKeys = c.openKeys;
    out.openDeviceSets = c.openDeviceSets;
    out.openFiles = c.openFiles;
    out.liveObjects = c.liveObjects;
    out.liveStrings = c.liveStrings;
    out.liveArrays = c.liveArrays;
    out.advisedSinks = mbn.advisedSinks;
    out.comInits = c.comInits;
    out.keysOpened = c.keysOpened;
    out.deviceSetsOpened = c.deviceSetsOpened;
    out.filesOpened = c.filesOpened;
    out.ioctls = c.ioctls;
    out.managersCreated = c.managersCreated;
    out.pinRequests = mbn.pinRequests;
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
    MbnService().ResetTotals();
}

} // namespace emuos
