// The exports of the ModemManager detection module, DetectDevMm.so; the
// build lays it out as DetectDev.so in bin-mm/. The daemon is reached on the
// system bus; DMP_MM_BUS names another bus address (the tests' private bus).
#include <cstdlib>
#include <memory>
#include <mutex>

#include "MmDetectDev.h"

#define MM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::unique_ptr<mmdev::CMmDetectDev> g_pInstance;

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
        mmdev::MmDetectOptions options;
        const char* bus = getenv("DMP_MM_BUS");
        if (bus && *bus)
            options.client.strBusAddress = bus;
        g_pInstance = std::make_unique<mmdev::CMmDetectDev>(options);
        g_pInstance->SetReleaseHook(&DestroyInstance);
        return g_pInstance.get();
    } catch (...) {
        return nullptr;
    }
}
