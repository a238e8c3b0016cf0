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
#include <mutex>
#include <string>

#include "AtModule.h"
#include "DetectDevExports.h"
#include "ExportError.h"
#include "ModemMirror.h"
#include "PortSource.h"
#include "ScenarioLoader.h"
#include "UsbPortDevice.h"
#include "WinePaths.h"

#define AT_EXPORT extern "C"

extern "C" IMAGE_DOS_HEADER __ImageBase; // this module, as the linker names it

namespace {

std::mutex g_mutex;
std::string g_strScenario; // Unix path
int g_nSteps = 0;
emuatwine::CModemMirror g_mirror;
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

AT_EXPORT IDetectDev* DetectDevInstance()
{
    try {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_pInstance)
            return g_pInstance.get();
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
        g_pInstance = atdev::CreateAtDetectDev(atdev::CreateSetupApiPortSource(), options, &DestroyInstance);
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
        if (!result.scenario.bAtModem) {
            emuscenario::CopyExportError(std::string(path) + ": its modems are not served as AT modems", error,
                                         capacity);
            return -1;
        }
        wchar_t full[MAX_PATH + 1] = {};
        const std::wstring wide(path, path + strlen(path));
        const DWORD length = ::GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
        g_strScenario = length > 0 && length < MAX_PATH ? emuatwine::UnixPath(full) : std::string();
        if (g_strScenario.empty()) {
            emuscenario::CopyExportError("not under Wine: the AT modems are served on Linux ptys", error, capacity);
            return -1;
        }
        g_nSteps = static_cast<int>(result.scenario.lstTimeline.size());
        return 0;
    } catch (const std::exception& e) {
        emuscenario::CopyExportError(e.what(), error, capacity);
        return -1;
    }
}

AT_EXPORT int DetectDevEmuStart()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_pInstance || g_strScenario.empty())
        return -1;
    std::string error;
    if (!g_mirror.Start(HelperPath(), g_strScenario, g_nSteps, error)) {
        fprintf(stderr, "DetectDevAtWine: %s\n", error.c_str());
        return -1;
    }
    return 0;
}

AT_EXPORT void DetectDevEmuStop()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_mirror.Stop();
}

AT_EXPORT int DetectDevEmuPending()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_pInstance ? g_mirror.Pending() : -1;
}
