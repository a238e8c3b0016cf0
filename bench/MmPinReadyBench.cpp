// The PIN entered through the plug-in against the daemon's own client, on
// one private ModemManager with one emulated modem whose SIM asks for its
// PIN. Each iteration, twice, the modem is pulled out and plugged in again
// (untimed: the daemon probes it anew and finds the SIM locked), then times
//  (a) `mmcli -i SIM --pin=CODE` until the daemon reports the modem unlocked
//      (unlock-required none, state past locked): the daemon's own time, the
//      floor;
//  (b) the plug-in's VerifyPin, with the ModemManager module (bin-mm's
//      DetectDev.so) under it, until its ready event (20509): the figure.
// The ratio (b)/(a) has the goal 1.1. After an accepted PIN the plug-in's
// SIM re-check always pauses 500 ms before it completes the initialisation;
// the label says when that pause alone puts the goal out of reach, and
// ratio_less_fixed_waits is the ratio with it taken out of (b).
// Real time throughout: the daemon and the plug-in's pauses run for real.
// Needs root and ModemManager (the private daemon's needs); without them the
// program says why and registers nothing.
#include <benchmark/benchmark.h>

#include <ModemManager.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "AtModem.h"
#include "DeviceMgrHost.h"
#include "DeviceMgrPluginImpl.h"
#include "DeviceMgrPluginSdk.h"
#include "FakeInstallDir.h"
#include "FloorRatio.h"
#include "MmDaemon.h"
#include "MmModemWatch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kPin[] = "2468";
constexpr double kGoal = 1.1;
// CheckSimLockThread's pause before CompleteDeviceInit once no code is asked.
constexpr double kFixedWaitMs = 500;
constexpr int kProbeLimitMs = 30000;
constexpr int kReadyLimitMs = 30000;
constexpr int kPlugAttempts = 3;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Notes the port of the device list's first entry, when the PIN is asked
// and when the device is ready. The benchmark chooses the device itself.
class Listener : public IDeviceInitializeEvent, public IDeviceMgrEvent {
public:
    bool OnDeviceInitializeEvent(int notice, intptr_t data) override
    {
        if (notice == dmp::kNoticeDeviceList) {
            IDeviceInfo* info = reinterpret_cast<IDeviceInfo*>(data);
            m_nPort = info && info->MoveFirst() ? info->GetPort() : 0;
        }
        if (notice == dmp::kNoticePinRequired)
            m_nPinAskedNs = NowNs();
        return true;
    }
    bool OnDeviceMgrEvent(int code, void*) override
    {
        if (code == dmp::kEventInitComplete)
            m_nReadyNs = NowNs();
        return true;
    }
    // Waits until the moment in at is later than since; that moment, or 0.
    static int64_t WaitAfter(const std::atomic<int64_t>& at, int64_t since, int limitMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
        while (at.load() <= since && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return at.load() > since ? at.load() : 0;
    }
    std::atomic<int> m_nPort{0};
    std::atomic<int64_t> m_nPinAskedNs{0};
    std::atomic<int64_t> m_nReadyNs{0};
};

bool Locked(const mmbench::ModemView& view)
{
    return view.bPresent && view.nState == MM_MODEM_STATE_LOCKED && view.nUnlockRequired == MM_MODEM_LOCK_SIM_PIN &&
           !view.strSimPath.empty() && view.strSimPath != "/";
}

bool Unlocked(const mmbench::ModemView& view)
{
    return view.bPresent && view.nUnlockRequired == MM_MODEM_LOCK_NONE && view.nState != MM_MODEM_STATE_LOCKED;
}

bool Settled(const mmbench::ModemView& view)
{
    return !view.bPresent || view.nState >= MM_MODEM_STATE_DISABLED;
}

// The daemon, the modem on its port and the plug-in over them.
class Rig {
public:
    bool Start(std::string& error)
    {
        if (!m_daemon.Start(error))
            return false;
        m_pWatch = std::make_unique<mmbench::CModemWatch>(m_daemon.BusAddress());
        if (!m_pWatch->Connected()) {
            error = "no connection to the private bus: " + m_pWatch->Error();
            return false;
        }
        m_config.strDeviceId = "ACME K300";
        m_config.iPort = 3;
        m_config.bPinEnabled = true;
        m_config.strPin = kPin;
        m_config.strPuk = "24681357";
        // The installation: bin-mm's files in a directory of the run's own.
        for (const char* file : {"DetectDev.so", "RunInfo.ini", "SysSetting.xml", "config/PluginsConfig.xml"}) {
            std::error_code ec;
            fs::create_directories(fs::path(m_install.Path() + file).parent_path(), ec);
            fs::copy_file(std::string(DMP_MM_RUN_DIR) + file, m_install.Path() + file,
                          fs::copy_options::overwrite_existing, ec);
            if (ec) {
                error = std::string("cannot copy ") + DMP_MM_RUN_DIR + file + ": " + ec.message();
                return false;
            }
        }
        setenv("DMP_MM_BUS", m_daemon.BusAddress().c_str(), 1);
        m_pPlugin = CDeviceMgrPluginImpl::Create();
        if (!m_pPlugin) {
            error = "the plug-in was not created";
            return false;
        }
        m_pPlugin->SetHost(&m_host);
        IBaseInterface* base = nullptr;
        m_pPlugin->GetInterface(dmp::kInterfaceDeviceMgr, &base);
        m_pMgr = dynamic_cast<IDeviceMgr*>(base);
        if (!m_pMgr) {
            error = "the plug-in gave no device manager";
            return false;
        }
        m_host.deviceMgr = m_pMgr;
        // No multi-device manager: it would choose the device on a new list;
        // the benchmark chooses it itself, once after each plug-in (Replug).
        m_pListener = std::make_unique<Listener>();
        m_pMgr->RegisterInitCallback(m_pListener.get());
        m_pMgr->RegisterDeviceCallback(m_pListener.get());
        return true;
    }

    ~Rig()
    {
        if (m_pMgr) {
            m_pMgr->UnRegisterDeviceCallback(m_pListener.get());
            m_pMgr->UnRegisterInitCallback(m_pListener.get());
        }
        if (m_pPlugin)
            m_pPlugin->Release();
        if (m_pModem)
            m_pModem->Stop();
        unsetenv("DMP_MM_BUS");
    }

    // The modem out and in again, until the daemon finds its SIM locked;
    // then the device is chosen again, until the plug-in asks for the PIN (so
    // that it rests while a code is timed). Choosing it is needed: the
    // module keeps a modem that goes soon after a code operation listed
    // (the daemon may be probing it again), so a quick replug brings no
    // new device list and no initialisation of its own.
    bool Replug(mmbench::ModemView& view, std::string& error)
    {
        // A daemon on a loaded machine has once been seen not to show a
        // re-plugged modem as locked within the limit; the plug is made
        // again (on a fresh connection) and counted, rather than the run lost.
        for (int attempt = 1;; ++attempt) {
            Unplug(attempt == 1);
            m_pModem = std::make_unique<emuat::CAtModem>(m_config, Link());
            if (!m_pModem->Start() || !m_daemon.Plug(Link())) {
                error = "the modem could not be plugged in";
                return false;
            }
            view = m_pWatch->WaitFor(Locked, kProbeLimitMs, 10);
            if (Locked(view))
                break;
            if (attempt == kPlugAttempts) {
                error = "the daemon did not find the SIM locked (" + m_pWatch->Describe(view) + "; see " +
                        m_daemon.Dir() + "/mm.log)";
                return false;
            }
            ++m_nPlugsRepeated;
            m_pWatch = std::make_unique<mmbench::CModemWatch>(m_daemon.BusAddress());
        }
        const auto end = Clock::now() + std::chrono::milliseconds(kProbeLimitMs);
        const int64_t chosen = NowNs();
        bool switched = false;
        while (!switched && Clock::now() < end) {
            const int port = m_pListener->m_nPort;
            switched = port > 0 && m_pMgr->SwitchToDevice(port);
            if (!switched)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!switched || !Listener::WaitAfter(m_pListener->m_nPinAskedNs, chosen, kProbeLimitMs)) {
            error = "the plug-in did not ask for the PIN";
            return false;
        }
        return true;
    }

    int PlugsRepeated() const { return m_nPlugsRepeated; }

    // (a): mmcli's PIN until the daemon reports the modem unlocked; ms, or < 0.
    double MmcliMs(const mmbench::ModemView& locked, std::string& error)
    {
        std::string output;
        const int64_t start = NowNs();
        const int rc = m_daemon.Mmcli("-i " + locked.strSimPath + " --pin=" + kPin, output);
        const mmbench::ModemView view = m_pWatch->WaitFor(Unlocked, kReadyLimitMs, 1);
        const int64_t end = NowNs();
        if (rc != 0 || !Unlocked(view)) {
            error = "mmcli --pin did not unlock the modem: " + output;
            return -1;
        }
        return static_cast<double>(end - start) / 1e6;
    }

    // (b): the plug-in's VerifyPin until its ready event; ms, or < 0.
    double PluginMs(double& verifyCallMs, std::string& error)
    {
        unsigned char attempts = 0;
        int code = 0;
        const int64_t start = NowNs();
        const bool ok = m_pMgr->VerifyPin(0, kPin, &attempts, &code);
        verifyCallMs = static_cast<double>(NowNs() - start) / 1e6;
        if (!ok) {
            error = "VerifyPin was refused with code " + std::to_string(code);
            return -1;
        }
        const int64_t ready = Listener::WaitAfter(m_pListener->m_nReadyNs, start, kReadyLimitMs);
        if (!ready) {
            error = "the device did not become ready";
            return -1;
        }
        return static_cast<double>(ready - start) / 1e6;
    }

private:
    std::string Link() const { return m_daemon.PortDir() + "/1-3:1.0"; }

    // The modem out (once the daemon has finished initialising it, when
    // settled is asked for), until the daemon no longer lists it.
    void Unplug(bool settled)
    {
        if (!m_pModem)
            return;
        if (settled)
            m_pWatch->WaitFor(Settled, kProbeLimitMs, 10);
        m_pModem->Stop();
        m_daemon.Unplug(Link());
        m_pWatch->WaitFor([](const mmbench::ModemView& v) { return !v.bPresent; }, kProbeLimitMs, 10);
        m_pModem.reset();
    }

    emumm::CMmDaemon m_daemon;
    std::unique_ptr<mmbench::CModemWatch> m_pWatch;
    emuscenario::ModemConfig m_config;
    std::unique_ptr<emuat::CAtModem> m_pModem;
    testsupport::FakeInstallDir m_install{false};
    testsupport::DeviceMgrHost m_host;
    CDeviceMgrPluginImpl* m_pPlugin = nullptr;
    IDeviceMgr* m_pMgr = nullptr;
    std::unique_ptr<Listener> m_pListener;
    int m_nPlugsRepeated = 0;
};

void BM_VerifyPinToReadyAgainstMmcli(benchmark::State& state)
{
    Rig rig;
    std::string error;
    if (!rig.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    double mmcliMs = 0;
    double pluginMs = 0;
    double verifyCallMs = 0;
    for (auto _ : state) {
        mmbench::ModemView view;
        if (!rig.Replug(view, error))
            break;
        const double a = rig.MmcliMs(view, error);
        if (a < 0)
            break;
        if (!rig.Replug(view, error))
            break;
        double call = 0;
        const double b = rig.PluginMs(call, error);
        if (b < 0)
            break;
        state.SetIterationTime(b / 1e3);
        mmcliMs += a;
        pluginMs += b;
        verifyCallMs += call;
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double n = static_cast<double>(state.iterations());
    if (n <= 0)
        return;
    const double a = mmcliMs / n;
    const double b = pluginMs / n;
    // The time column is (b); floor_ms is (a), ratio (b)/(a).
    benchfloor::Report(state, b * 1e6, a * 1e6, kGoal, benchmark::kMillisecond);
    state.counters["verify_call_ms"] = verifyCallMs / n;
    state.counters["plugs_repeated"] = rig.PlugsRepeated();
    state.counters["fixed_wait_ms"] = kFixedWaitMs;
    state.counters["ratio_less_fixed_waits"] = a > 0 ? (b - kFixedWaitMs) / a : 0;
    char label[200];
    if (kFixedWaitMs > (kGoal - 1) * a)
        snprintf(label, sizeof(label),
                 "floor=mmcli --pin; goal out of reach: the SIM re-check pauses %.0f ms before ready, "
                 "more than %.0f%% of mmcli's %.0f ms",
                 kFixedWaitMs, (kGoal - 1) * 100, a);
    else
        snprintf(label, sizeof(label), "floor=mmcli --pin");
    state.SetLabel(label);
}

const bool g_bRegistered = [] {
    const std::string reason = emumm::CMmDaemon::SkipReason();
    if (!reason.empty()) {
        std::printf("MmPinReadyBench: nothing to run: %s\n", reason.c_str());
        return false;
    }
    benchmark::RegisterBenchmark("BM_VerifyPinToReadyAgainstMmcli", BM_VerifyPinToReadyAgainstMmcli)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    return true;
}();

} // namespace
