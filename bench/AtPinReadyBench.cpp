// From the plug-in's VerifyPin to its ready event (20509) with the AT module
// under the device manager and the modem emulated on a pty: the device
// manager's own waits run on the virtual clock, so what is measured is the
// plug-in, the AT module and the emulator. The time column is that span
// alone (manual time); its floor is the emulator's share, the commands made
// times one pty round trip measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "AtChannel.h"
#include "AtDetectDev.h"
#include "AtModem.h"
#include "DeviceArrivalReset.h"
#include "DeviceMgrImpl.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "FloorRatio.h"
#include "Platform/Clock.h"
#include "SerialPort.h"

namespace {

namespace fs = std::filesystem;

// Brings the modem up as the host does and tells when the PIN is asked and
// when the device is ready.
class Listener : public IDeviceInitializeEvent, public IDeviceMgrEvent {
public:
    explicit Listener(CDeviceMgrImpl& mgr) : m_mgr(mgr) {}
    bool OnDeviceInitializeEvent(int enNotify, intptr_t data) override
    {
        if (enNotify == NOTIFY_DEVICE_LIST && data) {
            // The notification's number is the address of the device list. MoveFirst has to
            // succeed before GetPort is read, so an empty list leads to no switch.
            IDeviceInfo* info = reinterpret_cast<IDeviceInfo*>(data);
            if (info->MoveFirst())
                m_mgr.SwitchToDevice(info->GetPort());
        }
        if (enNotify == NOTIFY_INPUT_PIN)
            m_bPinAsked = true;
        return true;
    }
    bool OnDeviceMgrEvent(int code, void*) override
    {
        if (code == EVT_INIT_COMPLETE)
            m_bReady = true;
        return true;
    }
    std::atomic<bool> m_bPinAsked{false};
    std::atomic<bool> m_bReady{false};

private:
    CDeviceMgrImpl& m_mgr;
};

// The scripted detection object of the tests, answering through the AT module.
void Forward(testsupport::FakeDetectDev& fake, atdev::CAtDetectDev& detect)
{
    // One command object is reached through two interfaces: sim is the SIM side of what comm
    // points to. The lambdas below keep these raw pointers and a reference to detect, so all of
    // them must outlive each call the fake makes.
    IUniComm* comm = detect.CreateUniCommInstance();
    ICheckSimRequire* sim = dynamic_cast<ICheckSimRequire*>(comm);
    fake.activateDevice = [&detect](const PRODUCT_INFO* p) { return detect.ActivateDevice(p); };
    fake.getCurrentProduct = [&detect](PRODUCT_INFO* p) { return detect.GetCurrentProduct(p); };
    fake.checkSimRecord = [&detect](const unsigned char* r) { return detect.CheckSimRecord(r); };
    fake.deviceKind = [](const char*) { return 0; };
    testsupport::FakeCommand& c = fake.command;
    c.isSimReady = [sim] { return sim->IsSimReady(); };
    c.cardType = [sim] { return sim->GetCardType(); };
    c.getPinState = [sim](unsigned char* a, unsigned char* b, char* t, int* e) { return sim->GetPinState(a, b, t, e); };
    c.enterSimCode = [sim](int k, const char* code, int* r) { return sim->EnterSimCode(k, code, r); };
    c.getPortName = [sim](int k, char* b, int* l) { return sim->GetPortName(k, b, l); };
    c.readSimRecord = [sim](unsigned char* r, int* w) { return sim->ReadSimRecord(r, w); };
    c.queryPinRequest = [comm](int z, int* v, int* e) { return comm->QueryPinRequest(z, v, e); };
    c.getPinInfo = [comm](unsigned char k, unsigned char* p, unsigned char* u, int* n, int* e) {
        return comm->GetPinInfo(k, p, u, n, e);
    };
    c.verifyPin = [comm](unsigned char k, const char* p, unsigned char* a, int* r) {
        return comm->VerifyPin(k, p, a, r);
    };
    c.autoCheckSimLock = [comm](int* s, unsigned char* f, int* e) { return comm->AutoCheckSimLock(s, f, e); };
    c.getSimStatus = [comm](int* s, int* e) { return comm->GetSimStatus(s, e); };
}

// Averages fifty plain commands over a channel of its own: 10,000 us for the fifty gives 200. A
// port that does not open gives 0, and the caller then counts the whole time as the plug-in's and
// the module's.
double RoundTripUs(const std::string& path)
{
    auto port = std::make_unique<atdev::CSerialPort>();
    if (port->Open(path) != atdev::PortOpen::Ok)
        return 0;
    atdev::CAtChannel channel(std::move(port));
    // Echo is switched off before the clock starts, so that neither this command nor echoed text
    // enters the mean.
    channel.Run({"ATE0", "", ""}, 5000);
    constexpr int kRounds = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i)
        channel.Run({"AT", "", ""}, 5000);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

// Yields rather than sleeps, so that no sleep interval is added to the time measured. The limit is
// 30 seconds of the steady clock, and the flag is read once more at the end, so one set just at
// the limit still counts.
bool WaitFor(const std::atomic<bool>& flag)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!flag && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    return flag;
}

void BM_VerifyPinToReadyEvent(benchmark::State& state)
{
    const fs::path dir = fs::temp_directory_path() / "dmp-at-bench-ready";
    emuscenario::ModemConfig config;
    config.strDeviceId = "ACME K300";
    config.bPinEnabled = true;
    config.strPin = "2468";
    double totalUs = 0;
    double emulatorUs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        fs::create_directories(dir);
        emuat::CAtModem modem(config, (dir / "1-1:1.0").string());
        modem.Start();
        const double roundTrip = RoundTripUs(modem.PortPath());
        atdev::CAtDetectDev detect(atdev::CreateDirectoryPortSource(dir.string()));
        detect.Rescan();
        platform::ScopedVirtualClock clock;
        testsupport::FakeDetectDev fake;
        Forward(fake, detect);
        testsupport::SetFakeDetectDev(&fake);
        testsupport::FakeInstallDir install;
        ResetDeviceArrivalStateForTest();
        testsupport::FakeHost host;
        auto mgr = std::make_unique<CDeviceMgrImpl>();
        mgr->SetHost(&host);
        Listener listener(*mgr);
        mgr->RegisterInitCallback(&listener);
        mgr->RegisterDeviceCallback(&listener);
        PRODUCT_INFO product{};
        if (!detect.Modems().empty())
            product.iPort = detect.Modems()[0].iPort;
        PRODUCT_LIST list{1, &product};
        fake.Raise(EVT_DEVICE_LIST, &list);
        if (!WaitFor(listener.m_bPinAsked)) {
            state.SkipWithError("the PIN was not asked");
            break;
        }
        const int before = modem.CommandCount();
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        unsigned char attempts = 0;
        int code = 0;
        mgr->VerifyPin(0, "2468", &attempts, &code);
        const bool ready = WaitFor(listener.m_bReady);
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(us / 1e6);
        totalUs += us;

        state.PauseTiming();
        emulatorUs += (modem.CommandCount() - before) * roundTrip;
        if (!ready)
            state.SkipWithError("the device did not become ready");
        mgr->UnRegisterDeviceCallback(&listener);
        mgr->UnRegisterInitCallback(&listener);
        mgr.reset();
        testsupport::SetFakeDetectDev(nullptr);
        detect.Stop();
        modem.Stop();
        state.ResumeTiming();
    }
    fs::remove_all(dir);
    if (state.iterations() > 0) {
        const double iterations = static_cast<double>(state.iterations());
        state.counters["plugin_and_module_us"] = (totalUs - emulatorUs) / iterations;
        benchfloor::Report(state, totalUs * 1e3 / iterations, emulatorUs * 1e3 / iterations, 0,
                           benchmark::kMillisecond);
    }
}
BENCHMARK(BM_VerifyPinToReadyEvent)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
