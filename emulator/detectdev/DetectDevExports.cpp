/*
 * Exports the simulated detector and the functions that control it. The scenario comes from
 * DetectDevEmuConfigure or, failing that, from the file an environment variable names when the
 * first instance is made. g_slot holds the current instance, and the exports reach it and the
 * scenario through the slot's calls. The control functions report a missing instance as -1.
 */
#include "DetectDevExports.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "DetectDevSlot.h"
#include "EmuDetectDev.h"
#include "ModemDatabase.h"
#include "ScenarioLoader.h"

namespace {

std::unique_ptr<emuscenario::Scenario> g_pScenario;
emuscenario::CDetectDevSlot<std::unique_ptr<emudev::CEmuDetectDev>> g_slot;

} // namespace

DETECTDEV_EMU_EXPORT IDetectDev* DetectDevInstance()
{
    return g_slot.Instance([] {
        bool autoStart = false;
        // A scenario already set by Configure wins over the environment, and autoStart then stays
        // false. It becomes true only in the call that loads a file successfully.
        if (!g_pScenario) {
            g_pScenario = std::make_unique<emuscenario::Scenario>();
            const char* path = getenv(DETECTDEV_EMU_ENV);
            if (!path || !*path)
                path = getenv(DETECTDEV_EMU_ENV_EARLIER);
            if (path && *path) {
                emuscenario::LoadResult result = emuscenario::LoadScenarioFile(path);
                if (result.bOk) {
                    *g_pScenario = std::move(result.scenario);
                    autoStart = true;
                } else {
                    // The detector is still created after a failed load, with the default scenario
                    // made above.
                    fprintf(stderr, "DetectDev: %s\n", result.strError.c_str());
                }
            }
        }
        auto instance = std::make_unique<emudev::CEmuDetectDev>(*g_pScenario);
        instance->SetDatabase(emudev::CreateOsModemDatabase(*instance));
        // Tells the slot which instance is going away, so the slot and the instance's release stay
        // in step.
        instance->SetReleaseHook([](emudev::CEmuDetectDev* dead) { g_slot.Release(dead); });
        instance->SetAutoStart(autoStart);
        return instance;
    });
}

DETECTDEV_EMU_EXPORT int DetectDevEmuConfigure(const char* path, char* error, int capacity)
{
    return g_slot.Configure(path, error, capacity, [](emuscenario::Scenario& scenario, std::string&) {
        g_pScenario = std::make_unique<emuscenario::Scenario>(std::move(scenario));
        return true;
    });
}

DETECTDEV_EMU_EXPORT int DetectDevEmuStart()
{
    return g_slot.Start([](emudev::CEmuDetectDev& instance) {
        instance.Start();
        return 0;
    });
}

DETECTDEV_EMU_EXPORT void DetectDevEmuStop()
{
    g_slot.Locked([](emudev::CEmuDetectDev* instance) {
        if (instance)
            instance->Stop();
    });
}

DETECTDEV_EMU_EXPORT int DetectDevEmuPending()
{
    return g_slot.Locked([](emudev::CEmuDetectDev* instance) { return instance ? instance->PendingSteps() : -1; });
}

// Turns one request into a timeline step and posts it to the running instance. Returns 0 when
// posted, -1 without an instance, and -2 for an unknown action, a wrong port count, a port without
// a modem or an exception.
DETECTDEV_EMU_EXPORT int DetectDevEmuControl(int action, const int* ports, int count, int code)
{
    try {
        emuscenario::TimelineStep step;
        switch (action) {
        case DETECTDEV_EMU_PLUG:
            step.kind = emuscenario::ActionKind::Plug;
            break;
        case DETECTDEV_EMU_UNPLUG:
            step.kind = emuscenario::ActionKind::Unplug;
            break;
        case DETECTDEV_EMU_REMOVE_SIM:
            step.kind = emuscenario::ActionKind::RemoveSim;
            break;
        case DETECTDEV_EMU_INSERT_SIM:
            step.kind = emuscenario::ActionKind::InsertSim;
            break;
        case DETECTDEV_EMU_EVENT:
            step.kind = emuscenario::ActionKind::Event;
            break;
        default:
            return -2;
        }
        const bool many = action == DETECTDEV_EMU_PLUG || action == DETECTDEV_EMU_UNPLUG;
        const int expected = action == DETECTDEV_EMU_EVENT ? 0 : 1;
        // Plug and unplug take 1 to 64 ports, the two SIM actions exactly one, an event none. So
        // removing a SIM with count 2 gives -2, while an event with count 0 may pass null for
        // ports.
        if (count < 0 || (count > 0 && !ports) || (many ? count < 1 || count > 64 : count != expected))
            return -2;
        step.lstPorts.assign(ports, ports + count);
        // The first port is also stored singly; an event, having none, gets 0.
        step.iPort = count > 0 ? ports[0] : 0;
        step.nCode = code;
        return g_slot.Locked([&step](emudev::CEmuDetectDev* instance) {
            if (!instance)
                return -1;
            // All ports are checked before anything is posted, so one unknown port rejects the
            // whole step. Check and post share one Locked call and thus the same instance.
            for (int port : step.lstPorts) {
                if (!instance->HasModem(port))
                    return -2;
            }
            instance->PostStep(step);
            return 0;
        });
    } catch (...) {
        // Exceptions, such as a failed allocation for the port list, end here as a code and do not
        // reach the caller of the exported function.
        return -2;
    }
}
