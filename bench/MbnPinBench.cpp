// One whole PIN operation on Windows 7 through the device manager: the WWAN
// check (ports, adapters, USB registry, control device), the PIN object's
// device selection and the request to the simulated service, with the
// modem's devices behind N other modems'. Each iteration verifies the PIN of
// a card that asks for it. Reported per instance, beside the floor: the USB
// registry lookup over the same devices alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "DeviceMgrHost.h"
#include "DeviceMgrImpl.h"
#include "EmuDeviceDb.h"
#include "FakeDetectDev.h"
#include "FloorRatio.h"
#include "Platform/OsVersion.h"
#include "PlatformTestHooks.h"
#include "UsbRegistry.h"

namespace {

void BM_VerifyPinWithDeviceSearch(benchmark::State& state)
{
    const int others = static_cast<int>(state.range(0));
    emuos::Clear();
    platform::OsVersionInfo version;
    version.dwMajorVersion = 6;
    version.dwMinorVersion = 1;
    version.dwPlatformId = platform::kPlatformWin32Nt;
    platform::SetOsVersionForTest(version);

    for (int i = 0; i < others; ++i) {
        emuos::EmuModemDesc filler;
        filler.wwan = false;
        filler.commandPortName = L"Other Port " + std::to_wstring(i);
        filler.adapterName = L"Other Adapter " + std::to_wstring(i);
        emuos::AddModem(filler);
    }
    emuos::EmuModemDesc modem;
    modem.commandPortName = L"Wanted Port (COM9)";
    modem.adapterName = L"Wanted Adapter";
    const emuos::EmuModemInfo wanted = emuos::AddModem(modem);

    testsupport::FakeDetectDev fake;
    fake.command.getPortName = [](int, char* buffer, int* length) {
        std::strcpy(buffer, "Wanted Port (COM9)");
        *length = static_cast<int>(std::strlen(buffer));
        return true;
    };
    testsupport::SetFakeDetectDev(&fake);
    {
        testsupport::FakeInstallDir dir;
        testsupport::DeviceMgrHost host;
        {
            CDeviceMgrImpl mgr;
            mgr.SetHost(&host);
            host.deviceMgr = &mgr;
            SetModuleHost(&host);
            host.logAvailable = false; // the log service is not what is measured
            // The floor: the USB registry lookup that the WWAN check makes
            // over the same devices, alone.
            auto floor = benchfloor::MakeFloor(
                [] {
                    wchar_t output[kControlFileNameChars] = {};
                    benchmark::DoNotOptimize(FindControlFileName(L"Wanted Adapter", output));
                },
                others >= 10000  ? 1
                : others >= 1000 ? 4
                                 : 100,
                11);
            benchfloor::Figure figure;
            for (auto _ : state) {
                // A card that asks for its PIN again, as after the modem was
                // powered: the card takes a verify only while it asks.
                state.PauseTiming();
                emuos::AddMbnInterface(wanted.netCfgInstanceId, modem.pin);
                state.ResumeTiming();
                figure.Start();
                unsigned char attempts = 0;
                int code = 0;
                const bool accepted = mgr.VerifyPin(0, "1234", &attempts, &code);
                figure.Stop();
                if (!accepted) {
                    state.SkipWithError("the PIN was not accepted");
                    break;
                }
            }
            benchfloor::Report(state, figure.PerIterationNs(state), floor.FinishNs(), 0, benchmark::kMillisecond);
            host.deviceMgr = nullptr;
        }
        SetModuleHost(nullptr);
    }
    testsupport::SetFakeDetectDev(nullptr);
    platform::ResetOsVersionForTest();
    emuos::Clear();
    const int instances = others + 1;
    state.counters["per_instance"] = benchmark::Counter(
        static_cast<double>(instances), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_VerifyPinWithDeviceSearch)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
