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

void CopyError(const std::string& text, char* error, int capacity)
{
    if (error && capacity > 0)
        snprintf(error, static_cast<size_t>(capacity), "%s", text.c_str());
}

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
