// FindControlFileName over simulated USB trees: the matching instance is
// the last one, so the whole tree is walked. Reported per instance.
#include <benchmark/benchmark.h>

#include <string>

#include "EmuDeviceDb.h"
#include "UsbRegistry.h"

namespace {

// Links two registry branches by number: an instance's Driver value names the class key that holds
// its control file. For i = 5 the instance key ends in PID_1001\6&5&0&0001, and class key 5 holds
// \Device\QCMWWAN5.
void FillTree(int instances)
{
    // Drops the tree of an earlier run, whose surplus instances would otherwise be walked too if
    // it was larger.
    emuos::Clear();
    const std::wstring usb = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\";
    const std::wstring cls = L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";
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

void BM_FindControlFileName(benchmark::State& state)
{
    const int instances = static_cast<int>(state.range(0));
    FillTree(instances);
    for (auto _ : state) {
        // Zeroed in each pass, so that no name from the pass before is left in it.
        wchar_t output[kControlFileNameChars] = {};
        const int found = FindControlFileName(L"Wanted Adapter", output);
        if (found != 1)
            state.SkipWithError("the wanted instance was not found");
        benchmark::DoNotOptimize(output);
    }
    state.SetComplexityN(instances);
    // The instance count is multiplied by the iterations, divided by the time and inverted, so 10
    // ms a lookup over 10,000 instances reads as 1 us per instance.
    state.counters["per_instance"] = benchmark::Counter(
        static_cast<double>(instances), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    emuos::Clear();
}

BENCHMARK(BM_FindControlFileName)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

} // namespace
