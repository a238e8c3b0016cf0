// DetectDevAtEmu.so: the AT detection module driving a scenario's modems
// served as AT modems on ptys. It exports the emulator's control functions
// (DetectDevExports.h), so devmgr-host runs a scenario through it as it does
// through the emulated DetectDev.so; the modems are found, probed and driven
// by the real AT module code, over termios, through the port directory seam.
// The build lays it out as DetectDev.so in bin-atemu/. DMP_AT_TRACE=1 traces
// the commands of the modem in use on the error stream, as DetectDevAt.so does.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "AtModule.h"
#include "AtScenarioRunner.h"
#include "DetectDevExports.h"
#include "ExportError.h"
#include "ScenarioLoader.h"

#define AT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace fs = std::filesystem;

std::mutex g_mutex;
std::unique_ptr<emuscenario::Scenario> g_pScenario;
std::string g_strDirectory;
std::unique_ptr<emuat::CAtScenarioRunner> g_pRunner;
atdev::AtDetectDevPtr g_pInstance;

// Removes the port directory when the module is unloaded.
struct DirectoryCleanup {
    ~DirectoryCleanup()
    {
        g_pRunner.reset();
        if (!g_strDirectory.empty()) {
            std::error_code ec;
            fs::remove_all(g_strDirectory, ec);
        }
    }
} g_cleanup;

std::string MakeDirectory()
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        snprintf(name, sizeof(name), "dmp-atports-%08x%08x", random(), random());
        const fs::path path = fs::temp_directory_path() / name;
        std::error_code ec;
        if (fs::create_directory(path, ec))
            return path.string();
    }
    return std::string();
}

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
        if (g_strDirectory.empty())
            g_strDirectory = MakeDirectory();
        atdev::AtDetectOptions options;
        options.nDebounceMs = 100;
        // Short limits: an emulated answer comes in milliseconds, and a late
        // one (a scenario's habit) is not waited for long.
        options.nProbeMs = 1000;
        options.nCommandMs = 2000;
        options.fnPortNumber = &emuat::PortOfUsbPath;
        const char* trace = getenv("DMP_AT_TRACE");
        if (trace && trace[0] == '1')
            options.fnTrace = [](const std::string& line) { fprintf(stderr, "at: %s\n", line.c_str()); };
        g_pInstance =
            atdev::CreateAtDetectDev(atdev::CreateDirectoryPortSource(g_strDirectory), options, &DestroyInstance);
        return g_pInstance.get();
    } catch (...) {
        return nullptr;
    }
}

AT_EXPORT int DetectDevEmuConfigure(const char* path, char* error, int capacity)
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
        const std::string unsupported = emuat::AtUnsupported(result.scenario);
        if (!unsupported.empty()) {
            emuscenario::CopyExportError(std::string(path) + ": " + unsupported, error, capacity);
            return -1;
        }
        if (g_strDirectory.empty())
            g_strDirectory = MakeDirectory();
        if (g_strDirectory.empty()) {
            emuscenario::CopyExportError("cannot make a port directory", error, capacity);
            return -1;
        }
        g_pScenario = std::make_unique<emuscenario::Scenario>(std::move(result.scenario));
        g_pRunner = std::make_unique<emuat::CAtScenarioRunner>(*g_pScenario, g_strDirectory);
        return 0;
    } catch (const std::exception& e) {
        emuscenario::CopyExportError(e.what(), error, capacity);
        return -1;
    }
}

AT_EXPORT int DetectDevEmuStart()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_pInstance || !g_pRunner)
        return -1;
    g_pRunner->Start();
    return 0;
}

AT_EXPORT void DetectDevEmuStop()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_pRunner)
        g_pRunner->Stop();
}

AT_EXPORT int DetectDevEmuPending()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_pRunner ? g_pRunner->Pending() : -1;
}
