// The exports of the AT detection module, DetectDevAt.so (DetectDevAt.dll on
// Windows, where DetectDevAt.def lists them). The plug-in loads
// "DetectDev.so" from the host's directory, so an installation that drives
// real modems carries this module under that name (the build lays one out
// in bin-at/). Modems are found through udev (SetupAPI on Windows);
// DMP_AT_PORTS names a directory of port links to use instead (the tests'
// emulated modems on Linux). DMP_AT_TRACE=1
// traces the commands of the modem in use on the error stream, codes masked.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "AtModule.h"

#define AT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
atdev::AtDetectDevPtr g_pInstance;

void DestroyInstance(IDetectDev* instance)
{
    atdev::AtDetectDevPtr dead;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pInstance.get() == instance)
            dead = std::move(g_pInstance);
    }
}

} // namespace

AT_EXPORT IDetectDev* DetectDevInstance()
{
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pInstance)
            return g_pInstance.get();
        const char* directory = getenv("DMP_AT_PORTS");
#ifdef _WIN32
        std::unique_ptr<atdev::IPortSource> source =
            directory && *directory ? atdev::CreateDirectoryPortSource(directory) : atdev::CreateSetupApiPortSource();
#else
        std::unique_ptr<atdev::IPortSource> source =
            directory && *directory ? atdev::CreateDirectoryPortSource(directory) : atdev::CreateUdevPortSource();
#endif
        atdev::AtDetectOptions options;
        const char* trace = getenv("DMP_AT_TRACE");
        if (trace && trace[0] == '1')
            options.fnTrace = [](const std::string& line) { fprintf(stderr, "at: %s\n", line.c_str()); };
        g_pInstance = atdev::CreateAtDetectDev(std::move(source), options, &DestroyInstance);
        return g_pInstance.get();
    } catch (...) {
        return nullptr;
    }
}
