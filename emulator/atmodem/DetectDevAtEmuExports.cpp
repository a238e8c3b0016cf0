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
#include <random>
#include <string>

#include "AtModule.h"
#include "AtScenarioRunner.h"
#include "DetectDevExports.h"
#include "DetectDevSlot.h"
#include "ScenarioLoader.h"

namespace {

namespace fs = std::filesystem;

std::unique_ptr<emuscenario::Scenario> g_pScenario;
std::string g_strDirectory;
std::unique_ptr<emuat::CAtScenarioRunner> g_pRunner;
emuscenario::CDetectDevSlot<atdev::AtDetectDevPtr> g_slot;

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

} // namespace

DETECTDEV_EMU_EXPORT IDetectDev* DetectDevInstance()
{
    return g_slot.Instance([] {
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
        return atdev::CreateAtDetectDev(atdev::CreateDirectoryPortSource(g_strDirectory), options,
                                        [](IDetectDev* dead) { g_slot.Release(dead); });
    });
}

DETECTDEV_EMU_EXPORT int DetectDevEmuConfigure(const char* path, char* error, int capacity)
{
    return g_slot.Configure(path, error, capacity, [path](emuscenario::Scenario& scenario, std::string& why) {
        const std::string unsupported = emuat::AtUnsupported(scenario);
        if (!unsupported.empty()) {
            why = std::string(path) + ": " + unsupported;
            return false;
        }
        if (g_strDirectory.empty())
            g_strDirectory = MakeDirectory();
        if (g_strDirectory.empty()) {
            why = "cannot make a port directory";
            return false;
        }
        g_pScenario = std::make_unique<emuscenario::Scenario>(std::move(scenario));
        g_pRunner = std::make_unique<emuat::CAtScenarioRunner>(*g_pScenario, g_strDirectory);
        return true;
    });
}

DETECTDEV_EMU_EXPORT int DetectDevEmuStart()
{
    return g_slot.Start([](IDetectDev&) {
        if (!g_pRunner)
            return -1;
        g_pRunner->Start();
        return 0;
    });
}

DETECTDEV_EMU_EXPORT void DetectDevEmuStop()
{
    g_slot.Locked([](IDetectDev*) {
        if (g_pRunner)
            g_pRunner->Stop();
    });
}

DETECTDEV_EMU_EXPORT int DetectDevEmuPending()
{
    return g_slot.Locked([](IDetectDev*) { return g_pRunner ? g_pRunner->Pending() : -1; });
}
