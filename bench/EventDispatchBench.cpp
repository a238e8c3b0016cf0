// Cost of passing a device event on to its subscribers: OnDeviceEvent for a
// gated code on a ready device, against its floor of 2 x N virtual calls on
// the same subscribers and one uncontended std::recursive_mutex lock; and the
// two parts of its fixed cost, the lock and the entry record.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "DeviceArrivalReset.h"
#include "DeviceMgrImpl.h"
#include "FakeDetectDev.h"
#include "FloorRatio.h"
#include "HostServices.h"
#include "Platform/Clock.h"
#include "Platform/Thread.h"

namespace {

constexpr int kForwardedCode = 20001;

class CountingSubscriber : public IDeviceMgrEvent {
public:
    bool OnDeviceMgrEvent(int code, void* data) override
    {
        m_nCalls += code;
        benchmark::DoNotOptimize(data);
        return true;
    }
    long long m_nCalls = 0;
};

// Brings one modem into service the way the host sees it: a device list,
// the switch to its device, the initialisation, event 20509.
class ReadyListener : public IDeviceInitializeEvent, public IDeviceMgrEvent {
public:
    explicit ReadyListener(CDeviceMgrImpl& mgr) : m_mgr(mgr) {}
    bool OnDeviceInitializeEvent(int enNotify, intptr_t data) override
    {
        if (enNotify == NOTIFY_DEVICE_LIST && data) {
            IDeviceInfo* info = reinterpret_cast<IDeviceInfo*>(data);
            if (info->MoveFirst())
                m_mgr.SwitchToDevice(info->GetPort());
        }
        return true;
    }
    bool OnDeviceMgrEvent(int code, void*) override
    {
        if (code == EVT_INIT_COMPLETE)
            m_bReady.store(true);
        return true;
    }
    std::atomic<bool> m_bReady{false};

private:
    CDeviceMgrImpl& m_mgr;
};

// A host without services: every record's lookup of the log service is one
// call that answers false, so what is measured is the dispatch itself.
class NoServiceHost : public testsupport::PluginHostStub {
public:
    bool QueryPluginInterface(const char*, int, IBaseInterface** out) override
    {
        if (out)
            *out = nullptr;
        return false;
    }
};

// A device manager on a ready modem with the given number of subscribers.
class ReadyManager {
public:
    explicit ReadyManager(int subscribers) : m_subscribers(static_cast<size_t>(subscribers))
    {
        testsupport::SetFakeDetectDev(&m_fake);
        m_dir = std::make_unique<testsupport::FakeInstallDir>();
        ResetDeviceArrivalStateForTest();
        m_fake.command.cardType = [] { return 0; };
        m_fake.command.getSimStatus = [](int* s, int* e) {
            *s = 1;
            *e = 0;
            return true;
        };
        m_fake.command.queryPinRequest = [](int, int* v, int* e) {
            *v = 8;
            *e = 0;
            return true;
        };
        m_mgr = std::make_unique<CDeviceMgrImpl>();
        m_mgr->SetHost(&m_host);
        m_listener = std::make_unique<ReadyListener>(*m_mgr);
        m_mgr->RegisterInitCallback(m_listener.get());
        m_mgr->RegisterDeviceCallback(m_listener.get());

        PRODUCT_INFO product{};
        product.iPort = 1;
        PRODUCT_LIST list{1, &product};
        m_fake.Raise(EVT_DEVICE_LIST, &list);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_listener->m_bReady.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_mgr->UnRegisterDeviceCallback(m_listener.get());
        for (CountingSubscriber& s : m_subscribers)
            m_mgr->RegisterDeviceCallback(&s);
    }
    ~ReadyManager()
    {
        m_mgr.reset();
        testsupport::SetFakeDetectDev(nullptr);
    }
    bool Ready() const { return m_listener->m_bReady.load(); }
    CDeviceMgrImpl& Manager() { return *m_mgr; }
    std::vector<IDeviceMgrEvent*> Subscribers()
    {
        std::vector<IDeviceMgrEvent*> list;
        for (CountingSubscriber& s : m_subscribers)
            list.push_back(&s);
        return list;
    }

private:
    platform::ScopedVirtualClock m_clock;
    NoServiceHost m_host;
    testsupport::FakeDetectDev m_fake;
    std::unique_ptr<testsupport::FakeInstallDir> m_dir;
    std::vector<CountingSubscriber> m_subscribers;
    std::unique_ptr<CDeviceMgrImpl> m_mgr;
    std::unique_ptr<ReadyListener> m_listener;
};

// The floor of one event with N subscribers: 2 x N virtual calls and one
// uncontended std::recursive_mutex lock and unlock.
class DispatchFloor {
public:
    explicit DispatchFloor(std::vector<IDeviceMgrEvent*> subscribers) : m_lstSubscribers(std::move(subscribers)) {}
    void operator()()
    {
        int data = 0;
        std::lock_guard<std::recursive_mutex> lock(*m_pMutex);
        for (IDeviceMgrEvent* s : m_lstSubscribers) {
            benchmark::DoNotOptimize(s);
            benchmark::DoNotOptimize(s->OnDeviceMgrEvent(kForwardedCode, &data));
            benchmark::DoNotOptimize(s);
            benchmark::DoNotOptimize(s->OnDeviceMgrEvent(kForwardedCode, &data));
        }
    }

private:
    std::vector<IDeviceMgrEvent*> m_lstSubscribers;
    std::unique_ptr<std::recursive_mutex> m_pMutex = std::make_unique<std::recursive_mutex>();
};

constexpr int64_t kFloorBatch = 20000;

void BM_OnDeviceEvent(benchmark::State& state)
{
    const int subscribers = static_cast<int>(state.range(0));
    ReadyManager ready(subscribers);
    if (!ready.Ready()) {
        state.SkipWithError("the device did not become ready");
        return;
    }
    CDeviceMgrImpl& mgr = ready.Manager();
    auto floor = benchfloor::MakeFloor(DispatchFloor(ready.Subscribers()), kFloorBatch);
    int data = 0;
    benchfloor::Figure figure;
    figure.Start();
    for (auto _ : state)
        benchmark::DoNotOptimize(mgr.OnDeviceEvent(kForwardedCode, &data));
    figure.Stop();
    state.SetItemsProcessed(state.iterations() * state.range(0));
    benchfloor::Report(state, figure.PerIterationNs(state), floor.FinishNs(), subscribers >= 16 ? 1.0 : 1.5);
}

// One uncontended lock and unlock of the device manager's mutex kind, against
// the standard recursive mutex it is built on.
void BM_UncontendedLock(benchmark::State& state)
{
    JMutex mutex;
    mutex.Init();
    std::recursive_mutex plain;
    auto floor = benchfloor::MakeFloor(
        [&plain] {
            std::lock_guard<std::recursive_mutex> lock(plain);
            benchmark::ClobberMemory();
        },
        kFloorBatch);
    benchfloor::Figure figure;
    figure.Start();
    for (auto _ : state) {
        JMutexAutoLock lock(mutex);
        benchmark::ClobberMemory();
    }
    figure.Stop();
    benchfloor::Report(state, figure.PerIterationNs(state), floor.FinishNs());
}

// The entry record of OnDeviceEvent alone: the host's log service is looked
// up anew for every record, one virtual call on the host.
void BM_EntryLogLookup(benchmark::State& state)
{
    NoServiceHost host;
    CountingSubscriber subscriber;
    IDeviceMgrEvent* call = &subscriber;
    int data = 0;
    auto floor = benchfloor::MakeFloor(
        [&call, &data] {
            benchmark::DoNotOptimize(call);
            benchmark::DoNotOptimize(call->OnDeviceMgrEvent(kForwardedCode, &data));
        },
        kFloorBatch);
    const std::string message = "OnDeviceEvent enter";
    benchfloor::Figure figure;
    figure.Start();
    for (auto _ : state)
        LogMessageOrTrace(&host, "OnDeviceEvent", 4, kLogFileDeviceMgr, __LINE__, message);
    figure.Stop();
    benchfloor::Report(state, figure.PerIterationNs(state), floor.FinishNs());
}

} // namespace

BENCHMARK(BM_OnDeviceEvent)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_UncontendedLock);
BENCHMARK(BM_EntryLogLookup);
