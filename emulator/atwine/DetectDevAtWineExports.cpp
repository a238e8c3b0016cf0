// DetectDevAtWine.dll: the AT detection module of Windows (COM ports found
// through SetupAPI) driving a scenario's modems under Wine. It exports the
// simulator's control functions (DetectDevExports.h), so devmgr-host.exe
// runs an AT scenario through it as devmgr-host runs one through
// DetectDevAtEmu.so on Linux: the modems, with their habits, are the pty
// modem emulator's, served by the Linux helper dmp-atmodem-pty (beside this
// module, or where DMP_ATMODEM_PTY names it) and mirrored into SetupAPI.
// The build lays it out as DetectDev.dll in bin-atwine/. DMP_AT_TRACE=1
// traces the commands of the modem in use on the error stream.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "AtModule.h"
#include "DetectDevExports.h"
#include "DetectDevSlot.h"
#include "ModemMirror.h"
#include "PortSource.h"
#include "ScenarioLoader.h"
#include "UsbPortDevice.h"
#include "WinePaths.h"

extern "C" IMAGE_DOS_HEADER __ImageBase; // this module, as the linker names it

namespace {

std::string g_strScenario; // Unix path
int g_nSteps = 0;
emuatwine::CModemMirror g_mirror;
emuscenario::CDetectDevSlot<atdev::AtDetectDevPtr> g_slot;

std::string HelperPath()
{
    const char* named = getenv("DMP_ATMODEM_PTY");
    if (named && *named)
        return named;
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length =
        ::GetModuleFileNameW(reinterpret_cast<HMODULE>(&__ImageBase), path, static_cast<DWORD>(MAX_PATH));
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    std::wstring folder(path, length);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return emuatwine::UnixPath(folder + L"dmp-atmodem-pty");
}

int PortNumber(const std::string& usbPath)
{
    return emuatwine::ScenarioPortOfUsbPath(usbPath);
}

} // namespace

DETECTDEV_EMU_EXPORT IDetectDev* DetectDevInstance()
{
    return g_slot.Instance([] {
        atdev::AtDetectOptions options;
        options.nDebounceMs = 100;
        // Short limits: an emulated answer comes in milliseconds, and a late
        // one (a scenario's habit) is not waited for long.
        options.nProbeMs = 1000;
        options.nCommandMs = 2000;
        options.fnPortNumber = &PortNumber;
        const char* trace = getenv("DMP_AT_TRACE");
        if (trace && trace[0] == '1')
            options.fnTrace = [](const std::string& line) { fprintf(stderr, "at: %s\n", line.c_str()); };
        return atdev::CreateAtDetectDev(atdev::CreateSetupApiPortSource(), options,
                                        [](IDetectDev* dead) { g_slot.Release(dead); });
    });
}

DETECTDEV_EMU_EXPORT int DetectDevEmuConfigure(const char* path, char* error, int capacity)
{
    return g_slot.Configure(path, error, capacity, [path](emuscenario::Scenario& scenario, std::string& why) {
        if (!scenario.bAtModem) {
            why = std::string(path) + ": its modems are not served as AT modems";
            return false;
        }
        wchar_t full[MAX_PATH + 1] = {};
        const std::wstring wide(path, path + strlen(path));
        const DWORD length = ::GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
        g_strScenario = length > 0 && length < MAX_PATH ? emuatwine::UnixPath(full) : std::string();
        if (g_strScenario.empty()) {
            why = "not under Wine: the AT modems are served on Linux ptys";
            return false;
        }
        g_nSteps = static_cast<int>(scenario.lstTimeline.size());
        return true;
    });
}

DETECTDEV_EMU_EXPORT int DetectDevEmuStart()
{
    return g_slot.Start([](IDetectDev&) {
        if (g_strScenario.empty())
            return -1;
        std::string error;
        if (!g_mirror.Start(HelperPath(), g_strScenario, g_nSteps, error)) {
            fprintf(stderr, "DetectDevAtWine: %s\n", error.c_str());
            return -1;
        }
        return 0;
    });
}

DETECTDEV_EMU_EXPORT void DetectDevEmuStop()
{
    g_slot.Locked([](IDetectDev*) { g_mirror.Stop(); });
}

DETECTDEV_EMU_EXPORT int DetectDevEmuPending()
{
    return g_slot.Locked([](IDetectDev* instance) { return instance ? g_mirror.Pending() : -1; });
}
