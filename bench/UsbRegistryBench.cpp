// FindControlFileName over simulated USB trees: the matching instance is
// the last one, so the whole tree is walked. Reported per instance, with a
// floor measured in the same run: the registry operations of the walk alone,
// through the same emulated registry.
#include <benchmark/benchmark.h>

#include <cwchar>
#include <string>
#include <vector>

#include "EmuDeviceDb.h"
#include "FloorRatio.h"
#include "Platform/Registry.h"
#include "UsbRegistry.h"

namespace {

const wchar_t kUsbKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
const wchar_t kClassKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Class";

void FillTree(int instances)
{
    emuos::Clear();
    const std::wstring usb = std::wstring(kUsbKey) + L"\\";
    const std::wstring cls = std::wstring(kClassKey) + L"\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";
    // Four instances per hardware id, as a modem with four functions has.
    for (int i = 0; i < instances; ++i) {
        const std::wstring hardwareId = L"VID_ACE5&PID_" + std::to_wstring(1000 + i / 4);
        const std::wstring instance = L"6&" + std::to_wstring(i) + L"&0&000" + std::to_wstring(i % 4);
        const std::wstring key = usb + hardwareId + L"\\" + instance;
        const bool last = i == instances - 1;
        emuos::SetRegString(key, L"FriendlyName", last ? L"Wanted Adapter" : L"Adapter " + std::to_wstring(i));
        emuos::SetRegString(key, L"DeviceDesc", L"Some device");
        emuos::SetRegString(key, L"Driver", L"{4D36E972-E325-11CE-BFC1-08002BE10318}\\" + std::to_wstring(i));
        emuos::SetRegString(cls + std::to_wstring(i), L"QCDeviceControlFile",
                            L"\\Device\\QCMWWAN" + std::to_wstring(i));
    }
}

// The floor: the registry operations that the walk cannot do without, one
// for one, with every path composed beforehand. The USB key is opened and
// counted; for each hardware id, its name is enumerated, its key opened,
// counted and closed; for each instance, its name is enumerated, its key
// opened, its FriendlyName read and compared, the key closed; the match has
// its Driver read, the driver's key opened and its control-file value read.
class RegistryOperations {
public:
    RegistryOperations()
    {
        platform::ScopedRegKey usb;
        platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUsbKey, 0, KEY_READ, usb.Receive());
        for (DWORD i = 0; i < Count(usb.Get()); ++i) {
            HardwareId hardware;
            hardware.strPath = std::wstring(kUsbKey) + L"\\" + Name(usb.Get(), i);
            platform::ScopedRegKey key;
            platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, hardware.strPath.c_str(), 0, KEY_READ, key.Receive());
            for (DWORD k = 0; k < Count(key.Get()); ++k)
                hardware.lstInstancePaths.push_back(hardware.strPath + L"\\" + Name(key.Get(), k));
            m_lstHardware.push_back(hardware);
        }
    }

    void operator()()
    {
        platform::ScopedRegKey usb;
        platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUsbKey, 0, KEY_READ, usb.Receive());
        const DWORD hardwareIds = Count(usb.Get());
        bool found = false;
        for (DWORD i = 0; i < hardwareIds && !found; ++i) {
            Name(usb.Get(), i);
            const HardwareId& hardware = m_lstHardware[i];
            platform::ScopedRegKey key;
            platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, hardware.strPath.c_str(), 0, KEY_READ, key.Receive());
            const DWORD instances = Count(key.Get());
            for (DWORD k = 0; k < instances && !found; ++k) {
                Name(key.Get(), k);
                platform::ScopedRegKey instance;
                platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, hardware.lstInstancePaths[k].c_str(), 0, KEY_READ,
                                        instance.Receive());
                if (Read(instance.Get(), L"FriendlyName") != L"Wanted Adapter")
                    continue;
                const std::wstring software = std::wstring(kClassKey) + L"\\" + Read(instance.Get(), L"Driver");
                platform::ScopedRegKey driver;
                platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, software.c_str(), 0, KEY_READ, driver.Receive());
                found = !Read(driver.Get(), L"QCDeviceControlFile").empty();
            }
        }
        benchmark::DoNotOptimize(found);
    }

private:
    struct HardwareId {
        std::wstring strPath;
        std::vector<std::wstring> lstInstancePaths;
    };

    static DWORD Count(HKEY key)
    {
        wchar_t className[260] = {};
        DWORD classLength = 260;
        DWORD subKeys = 0;
        return platform::RegQueryInfoKeyW(key, className, &classLength, &subKeys) == ERROR_SUCCESS ? subKeys : 0;
    }
    static std::wstring Name(HKEY key, DWORD index)
    {
        wchar_t name[256] = {};
        DWORD length = 255;
        return platform::RegEnumKeyExW(key, index, name, &length) == ERROR_SUCCESS ? name : L"";
    }
    // Into a buffer of the walk's size (8,191 wide characters and the end).
    std::wstring Read(HKEY key, const wchar_t* value)
    {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>((m_value.size() - 1) * sizeof(wchar_t));
        if (platform::RegQueryValueExW(key, value, &type, reinterpret_cast<BYTE*>(m_value.data()), &size) !=
            ERROR_SUCCESS)
            return std::wstring();
        m_value[size / sizeof(wchar_t)] = L'\0';
        return m_value.data();
    }

    std::vector<HardwareId> m_lstHardware;
    std::vector<wchar_t> m_value = std::vector<wchar_t>(8192, L'\0');
};

void BM_FindControlFileName(benchmark::State& state)
{
    const int instances = static_cast<int>(state.range(0));
    FillTree(instances);
    auto floor = benchfloor::MakeFloor(RegistryOperations(), instances >= 10000 ? 1 : instances >= 1000 ? 4 : 400);
    benchfloor::Figure figure;
    figure.Start();
    for (auto _ : state) {
        wchar_t output[kControlFileNameChars] = {};
        const int found = FindControlFileName(L"Wanted Adapter", output);
        if (found != 1)
            state.SkipWithError("the wanted instance was not found");
        benchmark::DoNotOptimize(output);
    }
    figure.Stop();
    state.SetComplexityN(instances);
    state.counters["per_instance"] = benchmark::Counter(
        static_cast<double>(instances), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    benchfloor::Report(state, figure.PerIterationNs(state), floor.FinishNs(), 0, benchmark::kMicrosecond);
    emuos::Clear();
}

BENCHMARK(BM_FindControlFileName)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

} // namespace
