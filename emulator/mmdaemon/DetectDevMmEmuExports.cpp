// DetectDevMmEmu.so: the ModemManager detection module over a scenario's
// modems. The AT modem emulator serves them on ptys, a private ModemManager
// (its own bus and mount namespace, CMmDaemon) is told of each one the
// timeline plugs or unplugs, and the real module code drives that daemon. It
// exports the emulator's control functions (DetectDevExports.h), so
// devmgr-host runs a scenario through it as it does through the emulated
// DetectDev.so. The build lays it out as DetectDev.so in bin-mmemu/. The
// private daemon needs root: the scenario is refused, saying so, elsewhere.
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "AtScenarioRunner.h"
#include "DetectDevExports.h"
#include "DetectDevSlot.h"
#include "MmDaemon.h"
#include "MmDetectDev.h"
#include "ScenarioLoader.h"

namespace {

std::unique_ptr<emuscenario::Scenario> g_pScenario;
// Declared so that they end in this order: the module, the modems, the daemon.
std::unique_ptr<emumm::CMmDaemon> g_pDaemon;
std::unique_ptr<emuat::CAtScenarioRunner> g_pRunner;
emuscenario::CDetectDevSlot<std::unique_ptr<mmdev::CMmDetectDev>> g_slot;

// The ports the timeline has plugged and not unplugged, and when: a device
// list waits (at most kHoldMs) until the daemon lists them all.
constexpr int64_t kHoldMs = 10000;
std::mutex g_portsMutex;
std::map<int, int64_t> g_mapPlugged;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool HoldList(const std::vector<int>& ports)
{
    std::lock_guard<std::mutex> lock(g_portsMutex);
    const int64_t now = NowMs();
    for (const auto& plugged : g_mapPlugged) {
        if (now - plugged.second < kHoldMs && std::find(ports.begin(), ports.end(), plugged.first) == ports.end())
            return true;
    }
    return false;
}

// Why the scenario's modems cannot be served to ModemManager; empty when they can.
std::string MmUnsupported(const emuscenario::Scenario& scenario)
{
    if (!scenario.bModemManager)
        return "the scenario does not say its modems are served to ModemManager (\"modemManager\": true)";
    const std::string at = emuat::AtUnsupported(scenario);
    if (!at.empty())
        return at;
    for (const emuscenario::ModemConfig& modem : scenario.lstModems) {
        const std::string which = "modem on port " + std::to_string(modem.iPort) + ": ";
        // The emulator gives no +CPIN: PH-NET PIN, and its restart is not
        // reported to the daemon as a kernel event.
        if (modem.nLockState != 0)
            return which + "ModemManager is shown no SIM lock by the AT modem emulator";
        if (!modem.atHabits.lstLateTo.empty() || modem.atHabits.bNumericAtStart ||
            modem.atHabits.nVanishAfterCommands >= 0)
            return which + "AT habits are the AT module's tests, not the daemon's";
    }
    return emumm::CMmDaemon::SkipReason();
}

} // namespace

DETECTDEV_EMU_EXPORT IDetectDev* DetectDevInstance()
{
    return g_slot.Instance([] {
        std::unique_ptr<mmdev::CMmDetectDev> instance;
        if (!g_pDaemon)
            return instance; // no scenario: nothing to drive
        mmdev::MmDetectOptions options;
        options.client.strBusAddress = g_pDaemon->BusAddress();
        // The emulated modems' links are named 1-PORT:1.0: the scenario's port numbers.
        options.fnPortNumber = &emuat::PortOfUsbPath;
        options.fnHoldList = &HoldList;
        instance = std::make_unique<mmdev::CMmDetectDev>(options);
        instance->SetReleaseHook([](mmdev::CMmDetectDev* dead) { g_slot.Release(dead); });
        return instance;
    });
}

DETECTDEV_EMU_EXPORT int DetectDevEmuConfigure(const char* path, char* error, int capacity)
{
    return g_slot.Configure(
        path, error, capacity,
        [path](emuscenario::Scenario& scenario, std::string& why) {
            const std::string unsupported = MmUnsupported(scenario);
            if (!unsupported.empty()) {
                why = std::string(path) + ": " + unsupported;
                return false;
            }
            auto daemon = std::make_unique<emumm::CMmDaemon>();
            if (!daemon->Start(why))
                return false;
            g_pScenario = std::make_unique<emuscenario::Scenario>(std::move(scenario));
            g_pDaemon = std::move(daemon);
            g_pRunner = std::make_unique<emuat::CAtScenarioRunner>(*g_pScenario, g_pDaemon->PortDir());
            emumm::CMmDaemon* target = g_pDaemon.get();
            g_pRunner->SetPortHook([target](const std::string& link, bool plugged) {
                const int port = emuat::PortOfUsbPath(mmdev::UsbPathOf(link));
                {
                    std::lock_guard<std::mutex> lock(g_portsMutex);
                    if (plugged)
                        g_mapPlugged[port] = NowMs();
                    else
                        g_mapPlugged.erase(port);
                }
                if (plugged)
                    target->Plug(link);
                else
                    target->Unplug(link);
            });
            return true;
        },
        [] { return g_pDaemon != nullptr; });
}

DETECTDEV_EMU_EXPORT int DetectDevEmuStart()
{
    return g_slot.Start([](mmdev::CMmDetectDev&) {
        if (!g_pRunner)
            return -1;
        g_pRunner->Start();
        return 0;
    });
}

DETECTDEV_EMU_EXPORT void DetectDevEmuStop()
{
    g_slot.Locked([](mmdev::CMmDetectDev*) {
        if (g_pRunner)
            g_pRunner->Stop();
    });
}

DETECTDEV_EMU_EXPORT int DetectDevEmuPending()
{
    return g_slot.Locked([](mmdev::CMmDetectDev*) { return g_pRunner ? g_pRunner->Pending() : -1; });
}
