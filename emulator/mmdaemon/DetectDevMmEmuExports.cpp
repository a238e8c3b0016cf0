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
#include "ExportError.h"
#include "MmDaemon.h"
#include "MmDetectDev.h"
#include "ScenarioLoader.h"

#define MM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::unique_ptr<emuscenario::Scenario> g_pScenario;
// Declared so that they end in this order: the module, the modems, the daemon.
std::unique_ptr<emumm::CMmDaemon> g_pDaemon;
std::unique_ptr<emuat::CAtScenarioRunner> g_pRunner;
std::unique_ptr<mmdev::CMmDetectDev> g_pInstance;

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

void DestroyInstance(mmdev::CMmDetectDev* instance)
{
    std::unique_ptr<mmdev::CMmDetectDev> dead;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pInstance.get() == instance)
            dead = std::move(g_pInstance);
    }
}

} // namespace

MM_EXPORT IDetectDev* DetectDevInstance()
{
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pInstance)
            return g_pInstance.get();
        if (!g_pDaemon)
            return nullptr; // no scenario: nothing to drive
        mmdev::MmDetectOptions options;
        options.client.strBusAddress = g_pDaemon->BusAddress();
        // The emulated modems' links are named 1-PORT:1.0: the scenario's port numbers.
        options.fnPortNumber = &emuat::PortOfUsbPath;
        options.fnHoldList = &HoldList;
        g_pInstance = std::make_unique<mmdev::CMmDetectDev>(options);
        g_pInstance->SetReleaseHook(&DestroyInstance);
        return g_pInstance.get();
    } catch (...) {
        return nullptr;
    }
}

MM_EXPORT int DetectDevEmuConfigure(const char* path, char* error, int capacity)
{
    try {
        if (!path) {
            emuscenario::CopyExportError("no scenario file given", error, capacity);
            return -1;
        }
        emuscenario::LoadResult result = emuscenario::LoadScenarioFile(path);
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pInstance || g_pDaemon) {
            emuscenario::CopyExportError("the detection object already exists", error, capacity);
            return -2;
        }
        if (!result.bOk) {
            emuscenario::CopyExportError(result.strError, error, capacity);
            return -1;
        }
        const std::string unsupported = MmUnsupported(result.scenario);
        if (!unsupported.empty()) {
            emuscenario::CopyExportError(std::string(path) + ": " + unsupported, error, capacity);
            return -1;
        }
        auto daemon = std::make_unique<emumm::CMmDaemon>();
        std::string why;
        if (!daemon->Start(why)) {
            emuscenario::CopyExportError(why, error, capacity);
            return -1;
        }
        g_pScenario = std::make_unique<emuscenario::Scenario>(std::move(result.scenario));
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
        return 0;
    } catch (const std::exception& e) {
        emuscenario::CopyExportError(e.what(), error, capacity);
        return -1;
    }
}

MM_EXPORT int DetectDevEmuStart()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_pInstance || !g_pRunner)
        return -1;
    g_pRunner->Start();
    return 0;
}

MM_EXPORT void DetectDevEmuStop()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_pRunner)
        g_pRunner->Stop();
}

MM_EXPORT int DetectDevEmuPending()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_pRunner ? g_pRunner->Pending() : -1;
}
