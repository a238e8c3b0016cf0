// How long destroying the device manager takes while a modem comes up, on
// the real clock: the init routine is in the 3000 ms pause after a modem
// without a SIM card (notice 2) when the destruction begins. What the host
// waits for when it is stopped at that moment.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "DeviceArrivalReset.h"
#include "DeviceMgrImpl.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "FakeInstallDir.h"

namespace {

// Switches to the first device listed and notes the no-SIM notice.
class NoSimListener : public IDeviceInitializeEvent {
public:
    explicit NoSimListener(CDeviceMgrImpl& mgr) : m_mgr(mgr) {}
    bool OnDeviceInitializeEvent(int enNotify, intptr_t data) override
    {
        if (enNotify == NOTIFY_DEVICE_LIST && data) {
            IDeviceInfo* info = reinterpret_cast<IDeviceInfo*>(data);
            if (info->MoveFirst())
                m_mgr.SwitchToDevice(info->GetPort());
        }
        if (enNotify == NOTIFY_NO_SIM)
            m_bNoSim.store(true);
        return true;
    }
    std::atomic<bool> m_bNoSim{false};

private:
    CDeviceMgrImpl& m_mgr;
};

void BM_DestroyDuringNoSimPause(benchmark::State& state)
{
    testsupport::FakeDetectDev fake;
    testsupport::SetFakeDetectDev(&fake);
    testsupport::FakeInstallDir dir;
    testsupport::FakeHost host; // the SIM is asked for only with a notify service
    fake.command.cardType = [] { return 0; };
    fake.command.getSimStatus = [](int* s, int* e) {
        *s = 0; // no card
        *e = 0;
        return true;
    };
    for (auto _ : state) {
        ResetDeviceArrivalStateForTest();
        auto mgr = std::make_unique<CDeviceMgrImpl>();
        mgr->SetHost(&host);
        NoSimListener listener(*mgr);
        mgr->RegisterInitCallback(&listener);
        PRODUCT_INFO product{};
        product.iPort = 1;
        PRODUCT_LIST list{1, &product};
        fake.Raise(EVT_DEVICE_LIST, &list);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!listener.m_bNoSim.load() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (!listener.m_bNoSim.load()) {
            state.SkipWithError("the modem did not report its missing SIM card");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        mgr.reset();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
    }
    testsupport::SetFakeDetectDev(nullptr);
}

} // namespace

BENCHMARK(BM_DestroyDuringNoSimPause)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
