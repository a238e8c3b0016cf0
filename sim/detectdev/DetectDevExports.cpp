/*
 * Gives the host one simulated detection object at a time, built from a scenario that comes from a
 * configure call or from the file named in the environment. The scenario must be chosen before the
 * object is asked for, because it is handed over at construction. The control functions then
 * start, stop, count or add timeline steps on that object. One mutex guards both the scenario and
 * the object.
 */
#include "DetectDevExports.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "ModemDatabase.h"
#include "ScenarioLoader.h"
#include "SimDetectDev.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::unique_ptr<simscenario::Scenario> g_pScenario;
std::unique_ptr<simdev::CSimDetectDev> g_pInstance;

// The text is cut to fit and always terminated: with capacity 8, "no scenario file given" arrives
// as "no scen". A null buffer or a capacity of 0 or less gets no message.
void CopyError(const std::string& text, char* error, int capacity)
{
    if (error && capacity > 0)
        snprintf(error, static_cast<size_t>(capacity), "%s", text.c_str());
}

// Release hook of the object. A pointer that is not the current instance changes nothing. The
// scenario stays, so the next DetectDevInstance call builds a new object from it.
void DestroyInstance(simdev::CSimDetectDev* instance)
{
    std::unique_ptr<simdev::CSimDetectDev> dead;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pInstance.get() == instance)
            dead = std::move(g_pInstance);
    }
    // dead goes here, outside the lock.
}

} // namespace

SIM_EXPORT IDetectDev* DetectDevInstance()
{
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pInstance)
            return g_pInstance.get();
        bool autoStart = false;
        // A scenario set by DetectDevSimConfigure wins: the environment is not read and the
        // timeline waits for DetectDevSimStart. If the named file is refused, the empty scenario
        // made here stays in use.
        if (!g_pScenario) {
            g_pScenario = std::make_unique<simscenario::Scenario>();
            const char* path = getenv(DETECTDEV_SIM_ENV);
            if (path && *path) {
                simscenario::LoadResult result = simscenario::LoadScenarioFile(path);
                if (result.bOk) {
                    *g_pScenario = std::move(result.scenario);
                    autoStart = true;
                } else {
                    fprintf(stderr, "DetectDev: %s\n", result.strError.c_str());
                }
            }
        }
        g_pInstance = std::make_unique<simdev::CSimDetectDev>(*g_pScenario);
        g_pInstance->SetDatabase(simdev::CreateOsModemDatabase(*g_pInstance));
        g_pInstance->SetReleaseHook(&DestroyInstance);
        g_pInstance->SetAutoStart(autoStart);
        return g_pInstance.get();
    } catch (...) {
        return nullptr;
    }
}

SIM_EXPORT int DetectDevSimConfigure(const char* path, char* error, int capacity)
{
    try {
        if (!path) {
            CopyError("no scenario file given", error, capacity);
            return -1;
        }
        // Loaded before the lock is taken, so reading the file does not hold up the other exports.
        // The instance check comes before the load result: a bad file while the object exists
        // gives -2, not -1.
        simscenario::LoadResult result = simscenario::LoadScenarioFile(path);
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pInstance) {
            CopyError("the detection object already exists", error, capacity);
            return -2;
        }
        if (!result.bOk) {
            CopyError(result.strError, error, capacity);
            return -1;
        }
        g_pScenario = std::make_unique<simscenario::Scenario>(std::move(result.scenario));
        return 0;
    } catch (const std::exception& e) {
        CopyError(e.what(), error, capacity);
        return -1;
    }
}

SIM_EXPORT int DetectDevSimStart()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_pInstance)
        return -1;
    g_pInstance->Start();
    return 0;
}

SIM_EXPORT void DetectDevSimStop()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_pInstance)
        g_pInstance->Stop();
}

SIM_EXPORT int DetectDevSimPending()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_pInstance ? g_pInstance->PendingSteps() : -1;
}

SIM_EXPORT int DetectDevSimControl(int action, const int* ports, int count, int code)
{
    try {
        simscenario::TimelineStep step;
        switch (action) {
        case DETECTDEV_SIM_PLUG:
            step.kind = simscenario::ActionKind::Plug;
            break;
        case DETECTDEV_SIM_UNPLUG:
            step.kind = simscenario::ActionKind::Unplug;
            break;
        case DETECTDEV_SIM_REMOVE_SIM:
            step.kind = simscenario::ActionKind::RemoveSim;
            break;
        case DETECTDEV_SIM_INSERT_SIM:
            step.kind = simscenario::ActionKind::InsertSim;
            break;
        case DETECTDEV_SIM_EVENT:
            step.kind = simscenario::ActionKind::Event;
            break;
        default:
            return -2;
        }
        const bool many = action == DETECTDEV_SIM_PLUG || action == DETECTDEV_SIM_UNPLUG;
        const int expected = action == DETECTDEV_SIM_EVENT ? 0 : 1;
        // Plug and unplug take 1 to 64 ports, the two SIM actions exactly one, an event none. So
        // removing a SIM with count 2 is refused, while an event with count 0 may pass null ports.
        if (count < 0 || (count > 0 && !ports) || (many ? count < 1 || count > 64 : count != expected))
            return -2;
        step.lstPorts.assign(ports, ports + count);
        step.iPort = count > 0 ? ports[0] : 0;
        step.nCode = code;
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_pInstance)
            return -1;
        // Every port is checked before the step is posted, so one unknown port among several
        // leaves the timeline untouched.
        for (int port : step.lstPorts) {
            if (!g_pInstance->HasModem(port))
                return -2;
        }
        g_pInstance->PostStep(step);
        return 0;
    } catch (...) {
        return -2;
    }
}
