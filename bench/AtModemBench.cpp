// The AT module against the modem emulator on a pty: from a modem's plug to
// its device list (the probe of its port included, the debounce not), and
// from +CPIN= to the state the plug-in reads as ready (the PIN accepted, the
// code request answering "nothing asked", the SIM ready). The time column is
// the module's call alone; its floor is the emulator's answer time (the
// commands made times one pty round trip measured in the same run), and
// module_us the rest.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "AtChannel.h"
#include "AtCommandObject.h"
#include "AtDetectDev.h"
#include "AtModem.h"
#include "FloorRatio.h"
#include "SerialPort.h"

namespace {

namespace fs = std::filesystem;

emuscenario::ModemConfig PinModem()
{
    emuscenario::ModemConfig config;
    config.strDeviceId = "ACME K300";
    config.bPinEnabled = true;
    config.strPin = "2468";
    return config;
}

class NullSink : public IDeviceEvent {
public:
    bool OnDeviceEvent(int, void*) override { return true; }
};

// The mean time of one plain command through the channel and the emulator.
double RoundTripUs(emuat::CAtModem& modem)
{
    auto port = std::make_unique<atdev::CSerialPort>();
    if (port->Open(modem.PortPath()) != atdev::PortOpen::Ok)
        return 0;
    atdev::CAtChannel channel(std::move(port));
    channel.Run({"ATE0", "", ""}, 5000);
    constexpr int kRounds = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i)
        channel.Run({"AT", "", ""}, 5000);
    const auto spent = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::micro>(spent).count() / kRounds;
}

// The time column is the module's call alone (manual time), beside its floor:
// the commands it made times one pty round trip measured in the same run.
// module_us is what the module adds to the emulator's answers.
void Report(benchmark::State& state, double totalUs, int commands, double roundTripUs)
{
    if (state.iterations() == 0)
        return;
    const double perIterationUs = totalUs / static_cast<double>(state.iterations());
    const double commandsPerIteration = static_cast<double>(commands) / static_cast<double>(state.iterations());
    const double floorUs = commandsPerIteration * roundTripUs;
    state.counters["commands"] = benchmark::Counter(commandsPerIteration);
    state.counters["round_trip_us"] = benchmark::Counter(roundTripUs);
    state.counters["module_us"] = benchmark::Counter(perIterationUs - floorUs);
    benchfloor::Report(state, perIterationUs * 1e3, floorUs * 1e3, 0, benchmark::kMicrosecond);
}

void BM_PlugToDeviceList(benchmark::State& state)
{
    const fs::path dir = fs::temp_directory_path() / "dmp-at-bench-plug";
    fs::remove_all(dir);
    fs::create_directories(dir);
    emuat::CAtModem modem(PinModem(), (dir / "1-1:1.0").string());
    modem.Start();
    const double roundTrip = RoundTripUs(modem);
    NullSink sink;
    double totalUs = 0;
    int commands = 0;
    for (auto _ : state) {
        atdev::CAtDetectDev detect(atdev::CreateDirectoryPortSource(dir.string()));
        const int before = modem.CommandCount();
        const auto start = std::chrono::steady_clock::now();
        detect.Rescan();
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(us / 1e6);
        totalUs += us;
        commands += modem.CommandCount() - before;
        if (detect.Modems().empty())
            state.SkipWithError("the modem was not found");
    }
    Report(state, totalUs, commands, std::min(roundTrip, RoundTripUs(modem)));
    modem.Stop();
    fs::remove_all(dir);
}
BENCHMARK(BM_PlugToDeviceList)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_PinToReady(benchmark::State& state)
{
    const fs::path dir = fs::temp_directory_path() / "dmp-at-bench-pin";
    fs::remove_all(dir);
    fs::create_directories(dir);
    emuat::CAtModem modem(PinModem(), (dir / "1-1:1.0").string());
    modem.Start();
    const double roundTrip = RoundTripUs(modem);
    atdev::CAtDetectDev detect(atdev::CreateDirectoryPortSource(dir.string()));
    detect.Rescan();
    PRODUCT_INFO product{};
    product.iPort = detect.Modems().empty() ? 0 : detect.Modems()[0].iPort;
    IUniComm* comm = detect.CreateUniCommInstance();
    ICheckSimRequire* sim = dynamic_cast<ICheckSimRequire*>(comm);
    double totalUs = 0;
    int commands = 0;
    for (auto _ : state) {
        detect.ActivateDevice(&product); // powers the card again: the PIN is asked
        const int before = modem.CommandCount();
        const auto start = std::chrono::steady_clock::now();
        unsigned char attempts = 0;
        int code = 0;
        int value = 0;
        int error = 0;
        comm->VerifyPin(0, "2468", &attempts, &code);
        comm->QueryPinRequest(0, &value, &error);
        benchmark::DoNotOptimize(sim->IsSimReady());
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(us / 1e6);
        totalUs += us;
        commands += modem.CommandCount() - before;
        if (value != 8) {
            state.SkipWithError("the PIN did not open the card");
            break;
        }
    }
    detect.Stop();
    Report(state, totalUs, commands, std::min(roundTrip, RoundTripUs(modem)));
    modem.Stop();
    fs::remove_all(dir);
}
BENCHMARK(BM_PinToReady)->Unit(benchmark::kMicrosecond)->UseManualTime();

} // namespace
