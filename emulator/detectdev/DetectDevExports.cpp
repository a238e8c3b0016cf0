#include "DetectDevExports.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "EmuDetectDev.h"
#include "ExportError.h"
#include "ModemDatabase.h"
#include "ScenarioLoader.h"

#define EMU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::unique_ptr<emuscenario::Scenario> g_pScenario;
std::unique_ptr<emudev::CEmuDetectDev> g_pInstance;

void DestroyInstance(emudev::CEmuDetectDev* instance)
{
    std::unique_ptr<emudev::CEmuDetectDev> dead;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pInstance.get() == instance)
            dead = std::move(g_pInstance);
    }
    // dead goes here, outside the lock.
}

} // namespace

EMU_EXPORT IDetectDev* DetectDevInstance()
{
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pInstance)
            return g_pInstance.get();
        bool autoStart = false;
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
                    fprintf(stderr, "DetectDev: %s\n", result.strError.c_str());
                }
            }
        }
        g_pInstance = std::make_unique<emudev::CEmuDetectDev>(*g_pScenario);
        g_pInstance->SetDatabase(emudev::CreateOsModemDatabase(*g_pInstance));
        g_pInstance->SetReleaseHook(&DestroyInstance);
        g_pInstance->SetAutoStart(autoStart);
        return g_pInstance.get();
    } catch (...) {
        return nullptr;
    }
}

EMU_EXPORT int DetectDevEmuConfigure(const char* path, char* error, int capacity)
{
    try {
        if (!path) {
            emuscenario::CopyExportError("no scenario file given", error, capacity);
            return -1;
        }
        emuscenario::LoadResult result = emuscenario::LoadScenarioFile(path);
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pInstance) {
            emuscenario::CopyExportError("the detection object already exists", error, capacity);
            return -2;
        }
        if (!result.bOk) {
            emuscenario::CopyExportError(result.strError, error, capacity);
            return -1;
        }
        g_pScenario = std::make_unique<emuscenario::Scenario>(std::move(result.scenario));
        return 0;
    } catch (const std::exception& e) {
        emuscenario::CopyExportError(e.what(), error, capacity);
        return -1;
    }
}

EMU_EXPORT int DetectDevEmuStart()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_pInstance)
        return -1;
    g_pInstance->Start();
    return 0;
}

EMU_EXPORT void DetectDevEmuStop()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_pInstance)
        g_pInstance->Stop();
}

EMU_EXPORT int DetectDevEmuPending()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_pInstance ? g_pInstance->PendingSteps() : -1;
}

EMU_EXPORT int DetectDevEmuControl(int action, const int* ports, int count, int code)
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
        if (count < 0 || (count > 0 && !ports) || (many ? count < 1 || count > 64 : count != expected))
            return -2;
        step.lstPorts.assign(ports, ports + count);
        step.iPort = count > 0 ? ports[0] : 0;
        step.nCode = code;
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_pInstance)
            return -1;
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
