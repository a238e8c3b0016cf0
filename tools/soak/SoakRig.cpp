/*
 * Runs the plug-in through repeated cycles against scripted modems and tells whether a device
 * became ready and the workers came to rest. Raised events and manager calls set the plug-in
 * working, Settle polls until no worker runs, and the observer's counters then show what was
 * reported. A timeout in Settle is kept in a flag that Cycle reads and resets at its end. The test
 * hooks are installed before the plug-in is created and removed after it is released.
 */
#include "SoakRig.h"
#include "DeviceArrivalReset.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "DeviceMgrHarness.h"
#include "DeviceMgrImpl.h"
#include "DeviceMgrPluginImpl.h"
#include "Platform/OsVersion.h"
#include "PlatformTestHooks.h"

namespace soak {

namespace {

// The first and third modems share an id and differ by port, so a choice by id alone would be
// ambiguous. Cycle counts on three entries.
const std::vector<SoakModem> kModems = {
    {"ACME K300", 3, "", false},
    {"Quux Q7", 5, "2468", false},
    {"ACME K300", 7, "", true},
};

// Codes of a storm: modem events of every block, SIM states, arrival and
// an unknown code.
const int kStormCodes[] = {20001, 20005, 20014, 20101, 20201, 20301, 20401, 20408,
                           20501, 20503, 20507, 20511, 20517, 20999, 20008, 20404};

} // namespace

// The order matters: arrival state, system version and fake module are in place before the plug-in
// exists, so it never runs against the real ones.
SoakRig::SoakRig() : m_modems(kModems)
{
    ResetDeviceArrivalStateForTest();
    // Windows 7: the PIN operations of a WWAN modem take the Mobile
    // Broadband path.
    platform::SetOsVersionForTest({6, 1, 7601, platform::kPlatformWin32Nt});
    testsupport::SetFakeDetectDev(&m_modems.fake);
    m_pPlugin = CDeviceMgrPluginImpl::Create();
    if (!m_pPlugin)
        throw std::runtime_error("the plug-in cannot be created");
    m_pPlugin->SetHost(&m_host);
    IBaseInterface* base = nullptr;
    // The cast gives null for an object of another type, so a wrong interface fails here just like
    // a refused one.
    if (!m_pPlugin->GetInterface(1, &base) || !(m_pDeviceMgr = dynamic_cast<IDeviceMgr*>(base)))
        throw std::runtime_error("no device manager");
    // Cleared so that the pointer from the first request cannot pass for an answer to the second.
    base = nullptr;
    if (!m_pPlugin->GetInterface(2, &base) || !(m_pMulti = dynamic_cast<IMultiDeviceMgr*>(base)))
        throw std::runtime_error("no multi-device manager");
    m_pDeviceMgrImpl = m_pPlugin->DeviceMgr();
    m_host.m_pDeviceMgr = m_pDeviceMgr;
    // The observer is registered before Init so that events raised during it are counted too.
    m_pDeviceMgr->RegisterDeviceCallback(&m_observer);
    m_pDeviceMgr->RegisterInitCallback(&m_observer);
    m_pMulti->Init();
}

// The plug-in goes first, while the fake module and the version it runs on are still installed.
SoakRig::~SoakRig()
{
    Release();
    m_modems.UnplugAll();
    testsupport::SetFakeDetectDev(nullptr);
    platform::ResetOsVersionForTest();
}

// May be called twice, as the destructor calls it again. Cycle and Settle need the plug-in and
// must not be called afterwards.
void SoakRig::Release()
{
    if (!m_pPlugin)
        return;
    m_pDeviceMgrImpl = nullptr;
    m_host.m_pDeviceMgr = nullptr;
    m_pPlugin->Release();
    m_pPlugin = nullptr;
}

bool SoakRig::Settle()
{
    // A worker starts the next one before it ends, so one look that finds
    // none running means the plug-in is at rest.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CDeviceMgrImplTestAccess::AnyThreadRunning(*m_pDeviceMgrImpl)) {
        if (std::chrono::steady_clock::now() > limit) {
            // The callers in this file ignore the return value, so the failure is remembered here
            // for Cycle to report.
            m_bSettled = false;
            return false;
        }
        // A short real pause rather than a spin: the workers get the
        // processor on a busy machine.
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

// An unknown port falls back to the first modem. The reference points into the modem list, which
// does not change after construction.
const SoakModem& SoakRig::ModemAt(int port) const
{
    for (const SoakModem& m : m_modems.Modems())
        if (m.iPort == port)
            return m;
    return m_modems.Modems().front();
}

void SoakRig::RaiseList(size_t modems)
{
    std::vector<PRODUCT_INFO> records = m_modems.Plug(modems);
    // The list points into records, which stays alive until Settle has returned. With no modems
    // the pointer is null and the count 0.
    PRODUCT_LIST list{static_cast<int>(records.size()), records.empty() ? nullptr : records.data()};
    m_modems.fake.Raise(20107, &list);
    Settle();
}

void SoakRig::AnswerPin(const SoakModem& modem)
{
    // Both numbers are running totals: with 5 prompts seen and 3 answered, one pass answers the
    // lot and records 5; without a new prompt nothing is sent.
    if (m_observer.m_nPinPrompts.load() <= m_nPromptsAnswered)
        return;
    m_nPromptsAnswered = m_observer.m_nPinPrompts.load();
    unsigned char attempts = 0;
    int code = 0;
    // The wrong PIN goes first so that one prompt exercises both the rejection and the recovery
    // from it.
    m_pDeviceMgr->VerifyPin(0, "0000", &attempts, &code);
    m_pDeviceMgr->VerifyPin(0, modem.strPin.c_str(), &attempts, &code);
    Settle();
}

void SoakRig::PinOperations(const SoakModem& modem)
{
    unsigned char pinAttempts = 0;
    unsigned char pukAttempts = 0;
    int enabled = 0;
    int error = 0;
    int code = 0;
    m_pDeviceMgr->GetPinInfo(0, &pinAttempts, nullptr, &pukAttempts, &enabled, &error);
    unsigned char state = 0;
    unsigned char second = 0;
    char text[64] = {};
    m_pDeviceMgr->GetPinState(&state, &second, text, &error);
    if (!modem.strPin.empty()) {
        // Changed and changed back, for example 2468 to 13579 to 2468, because the next cycle
        // enters strPin again.
        m_pDeviceMgr->ChangePin(0, modem.strPin.c_str(), "13579", &code);
        m_pDeviceMgr->ChangePin(0, "13579", modem.strPin.c_str(), &code);
    } else {
        // Switched on and off again, so the modem still asks for no PIN in the next cycle, as its
        // empty strPin says.
        m_pDeviceMgr->EnablePin(0, "1234", &code);
        m_pDeviceMgr->DisablePin(0, "1234", &code);
    }
    m_pDeviceMgr->GetCardType();
    m_pDeviceMgr->GetSimTypeLabel();
    m_pMulti->GetDeviceName();
    m_pMulti->GetOperatorName();
    Settle();
}

// Raises 4 rounds of 16 codes, 64 events, and settles only at the end, so events can arrive while
// workers of earlier ones still run.
void SoakRig::Storm()
{
    int state = 1;
    for (int round = 0; round < 4; ++round)
        for (int code : kStormCodes)
            m_modems.fake.Raise(code, code == 20507 ? &state : nullptr);
    Settle();
}

bool SoakRig::Cycle(long index)
{
    // The counters run over the whole soak, so a cycle compares against its starting value.
    const long readies = m_observer.m_nReadies.load();
    // One, two, three modems in turn; index must not be negative.
    const size_t plugged = 1 + static_cast<size_t>(index % 3);
    RaiseList(plugged);
    // Index 2 plugs three modems and picks 1 + 0 % 2, the one on port 5; index 5 picks 1 + 1 % 2,
    // the one on port 7. With one modem the divisor would be zero, hence the condition.
    if (plugged >= 2) {
        // The user's choice: a modem other than the first.
        const SoakModem& chosen = m_modems.Modems()[1 + static_cast<size_t>(index / 3) % (plugged - 1)];
        m_pMulti->SetCurrentDevice(chosen.strId.c_str(), "Op One", chosen.iPort);
        Settle();
    }
    // Asks for the current port rather than using the chosen modem, so the PIN fits the card that
    // was really activated.
    AnswerPin(ModemAt(m_modems.CurrentPort()));
    PinOperations(ModemAt(m_modems.CurrentPort()));
    // Taken before the switch back, so a ready that comes only from that switch does not count.
    const bool readyBeforeSwitch = m_observer.m_nReadies.load() > readies;
    if (plugged >= 2) {
        // And back to the first modem, as the user chooses it.
        const SoakModem& first = m_modems.Modems().front();
        m_pMulti->SetCurrentDevice(first.strId.c_str(), "Op One", first.iPort);
        Settle();
        AnswerPin(ModemAt(m_modems.CurrentPort()));
    }
    m_pDeviceMgr->OffLine(true);
    m_pDeviceMgr->OffLine(false);
    Storm();
    // Unplugged: the modem in use is rejected, then an empty list.
    m_modems.fake.Raise(20102, nullptr);
    Settle();
    RaiseList(0);
    // The empty list above removes nothing from the device database; the WWAN entries go here.
    m_modems.UnplugAll();
    m_modems.fake.calls.Clear();
    // Read and then reset, so a timeout fails its own cycle and not the later ones.
    const bool settled = m_bSettled;
    m_bSettled = true;
    return readyBeforeSwitch && settled;
}

} // namespace soak
