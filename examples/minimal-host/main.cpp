// A minimal host of the device-manager plug-in: loads it from its own directory (where the detection
// module and the installation files lie too), subscribes, prints the device lists and the notices,
// waits until a device is ready or the time limit (first argument, ms) passes, and stops.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "DeviceMgrPluginSdk.h"

namespace {

std::mutex g_outMutex; // callbacks arrive on the plug-in's threads
void Say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_outMutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// One object is the host, its three services and the subscriber. The log is
// kept quiet, settings are not kept, notices and events are printed. Every
// callback copies what it needs and returns at once.
struct Host : IPluginHost, ILogService, INotifyService, ISystemSettingService, IDeviceInitializeEvent, IDeviceMgrEvent {
    IBasePlugin* pPlugin = nullptr;
    std::atomic<bool> bReady{false}, bChoiceNeeded{false};
    std::atomic<int> iFirstPort{0};
    // clang-format off
    void Reserved1() override {} void Reserved2() override {} void Reserved3() override {} void Reserved4() override {}
    void Reserved5() override {} void Reserved6() override {} void Reserved7() override {} void Reserved8() override {}
    void Reserved9() override {} void Reserved10() override {} void Reserved11() override {}
    void Reserved12() override {} void Reserved13() override {} void Reserved14() override {}
    // clang-format on
    bool QueryPluginInterface(const char* id, int number, IBaseInterface** out) override
    {
        *out = nullptr;
        const std::string name = id ? id : "";
        if (name == dmp::kLogServiceId && number == dmp::kLogServiceNumber)
            *out = static_cast<ILogService*>(this);
        else if (name == dmp::kNotifyServiceId && number == dmp::kNotifyServiceNumber)
            *out = static_cast<INotifyService*>(this);
        else if (name == dmp::kSystemSettingServiceId && number == dmp::kSystemSettingServiceNumber)
            *out = static_cast<ISystemSettingService*>(this);
        else if (name == dmp::kPluginId && pPlugin)
            return pPlugin->GetInterface(number, out);
        return *out != nullptr;
    }
    void Release() override {} // the services live as long as the host
    int GetLastErrorCode() override { return 0; }
    void Write(int, const char*, const char*, int, const char*) override {}
    int GetValue(const wchar_t*, const wchar_t*, wchar_t*, int, int) override { return 0; }
    bool SetValue(const wchar_t*, const wchar_t*, const wchar_t*, int) override { return true; }
    bool Notify(const char*, int code, intptr_t, intptr_t) override
    {
        Say("notify " + std::to_string(code));
        bChoiceNeeded = bChoiceNeeded || code == dmp::kNotifyChoiceNeeded; // answered by the main thread
        return true;
    }
    bool OnDeviceInitializeEvent(int notice, intptr_t data) override
    {
        Say("notice " + std::to_string(notice));
        if (notice == dmp::kNoticeDeviceList && data) {
            IDeviceInfo* list = reinterpret_cast<IDeviceInfo*>(data);
            std::string line = "devices:";
            for (bool more = list->MoveFirst(); more; more = list->MoveNext())
                line += " port " + std::to_string(list->GetPort()) + " " + list->GetDeviceId();
            iFirstPort = list->MoveFirst() ? list->GetPort() : 0;
            Say(line);
        }
        return true; // notice 15: the user would be asked for the code
    }
    bool OnDeviceMgrEvent(int code, void*) override
    {
        Say("event " + std::to_string(code));
        bReady = bReady || code == dmp::kEventInitComplete;
        return true;
    }
};

std::string ExeDirectory()
{
    char path[4096] = {0};
#ifdef _WIN32
    const long n = static_cast<long>(GetModuleFileNameA(nullptr, path, sizeof(path)));
#else
    const long n = static_cast<long>(readlink("/proc/self/exe", path, sizeof(path) - 1));
#endif
    const std::string file(path, n > 0 ? static_cast<size_t>(n) : 0);
    return file.substr(0, file.find_last_of("\\/") + 1);
}

} // namespace

int main(int argc, char** argv)
{
    const int limitMs = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::string path = ExeDirectory() + dmp::kPluginFileName;
#ifdef _WIN32
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const std::string error = module ? "" : "error " + std::to_string(GetLastError());
    void* create = module ? reinterpret_cast<void*>(GetProcAddress(module, dmp::kCreatePluginExport)) : nullptr;
#else
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const std::string error = module ? "" : dlerror();
    void* create = module ? dlsym(module, dmp::kCreatePluginExport) : nullptr;
#endif
    IBasePlugin* plugin = create ? reinterpret_cast<dmp::CreatePluginFn>(create)() : nullptr;
    if (!plugin) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), module ? "no plug-in" : error.c_str());
        return 3;
    }
    Host host;
    host.pPlugin = plugin;
    plugin->SetHost(&host); // before the first GetInterface: the managers keep it
    IBaseInterface *first = nullptr, *second = nullptr;
    plugin->GetInterface(dmp::kInterfaceDeviceMgr, &first);
    plugin->GetInterface(dmp::kInterfaceMultiDeviceMgr, &second);
    IDeviceMgr* manager = dynamic_cast<IDeviceMgr*>(first);
    IMultiDeviceMgr* multi = dynamic_cast<IMultiDeviceMgr*>(second);
    if (!manager || !multi) {
        plugin->Release();
        return 3;
    }
    manager->RegisterInitCallback(&host);
    manager->RegisterDeviceCallback(&host);
    multi->Init(); // from here on notices and events arrive
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!host.bReady && std::chrono::steady_clock::now() < end) {
        if (host.bChoiceNeeded.exchange(false))
            manager->SwitchToDevice(host.iFirstPort); // the user's choice: the first device
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Say(host.bReady ? "ready on port " + std::to_string(manager->GetCurrentDevicePort()) : "no device ready");
    manager->UnRegisterDeviceCallback(&host); // outside any callback; Release then stops the plug-in
    manager->UnRegisterInitCallback(&host);
    plugin->Release();
    Say("stopped");
    return host.bReady ? 0 : 1; // the module stays loaded until the process ends
}
