// Several detection-module threads raise events while devices come and go,
// host threads run PIN operations, and the device manager is destroyed part
// way. Nothing may be lost before destruction begins, nothing delivered after
// it has ended, and the run must stay clean under the sanitizers.
#include <cstdio>
#include <random>

#include "DeviceMgrHarness.h"

namespace {

constexpr int kRaisers = 4;
constexpr int kHostThreads = 2;
constexpr int kRounds = 4;
// Work done before destruction begins, counted rather than timed: every
// raising thread raises this many events and every host thread makes this
// many calls (the run goes on while the last ones finish).
constexpr int kRaisesBeforeDestruction = 400;
constexpr int kHostCallsBeforeDestruction = 60;

// Data of the ungated 20101 events: who raised it and its number.
struct Token {
    int thread;
    int seq;
};

// A detection module with threads of its own, stopped when it is released,
// as a real module stops its threads before its object goes.
class ThreadedDetectDev : public testsupport::FakeDetectDev {
public:
    void Start(std::function<void(int, std::atomic<bool>&)> body)
    {
        for (int t = 0; t < kRaisers; ++t)
            m_threads.emplace_back([this, body, t] { body(t, m_bStop); });
    }
    void Release() override
    {
        testsupport::FakeDetectDev::Release();
        Stop();
    }
    void Stop()
    {
        m_bStop.store(true);
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
        m_threads.clear();
    }
    ~ThreadedDetectDev() { Stop(); }

private:
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_bStop{false};
};

// Records the 20101 tokens per raising thread; flags any call made after the
// manager has gone.
class TokenSubscriber : public IDeviceMgrEvent {
public:
    explicit TokenSubscriber(std::atomic<bool>& destroyed) : m_destroyed(destroyed) {}
    bool OnDeviceMgrEvent(int code, void* data) override
    {
        if (m_destroyed.load())
            ++lateCalls;
        if (code == EVT_DEVICE_ARRIVED && data) {
            const Token* token = static_cast<const Token*>(data);
            std::lock_guard<std::mutex> lock(m_mutex);
            seqs[token->thread].push_back(token->seq);
        }
        ++calls;
        return true;
    }
    std::mutex m_mutex;
    std::vector<int> seqs[kRaisers];
    std::atomic<int> calls{0};
    std::atomic<int> lateCalls{0};

private:
    std::atomic<bool>& m_destroyed;
};

// Plays the multi-device manager: switches to the first device of a list.
class Switcher : public IDeviceInitializeEvent {
public:
    Switcher(std::atomic<bool>& destroyed, CDeviceMgrImpl*& mgr) : m_destroyed(destroyed), m_mgr(mgr) {}
    bool OnDeviceInitializeEvent(int enNotify, intptr_t data) override
    {
        if (m_destroyed.load())
            ++lateCalls;
        ++notices;
        if (enNotify == NOTIFY_DEVICE_LIST && data) {
            IDeviceInfo* info = reinterpret_cast<IDeviceInfo*>(data);
            if (info->MoveFirst())
                m_mgr->SwitchToDevice(info->GetPort());
        }
        // Now and then the code request is waved through.
        return enNotify != NOTIFY_CODE_STILL_ASKED || (notices.load() % 2) == 0;
    }
    std::atomic<int> notices{0};
    std::atomic<int> lateCalls{0};

private:
    std::atomic<bool>& m_destroyed;
    CDeviceMgrImpl*& m_mgr;
};

void RunRound(int round)
{
    SCOPED_TRACE(round);
    platform::ScopedVirtualClock clock;
    testsupport::FakeHost host;
    ThreadedDetectDev fake;
    testsupport::SetFakeDetectDev(&fake);
    testsupport::FakeInstallDir dir;
    ResetDeviceArrivalStateForTest();

    // A modem that sometimes asks for a code and sometimes has no SIM.
    std::atomic<int> simTick{0};
    fake.command.cardType = [] { return 0; };
    fake.command.getSimStatus = [&](int* s, int* e) {
        const int t = ++simTick;
        *s = t % 5 == 0 ? 0 : (t % 7 == 0 ? 240 : 1);
        *e = 0;
        return t % 3 != 0;
    };
    fake.command.queryPinRequest = [&](int, int* v, int* e) {
        *v = (++simTick % 2) ? 8 : 0;
        *e = 0;
        return true;
    };
    fake.command.getPinState = [&](unsigned char* state, unsigned char*, char*, int*) {
        *state = (++simTick % 3 == 0) ? 1 : 0;
        return true;
    };
    fake.command.verifyPin = [&](unsigned char, const char* pin, unsigned char* attempts, int*) {
        *attempts = 3;
        return pin[0] == '1';
    };

    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroying{false};
    TokenSubscriber first(destroyed);
    TokenSubscriber second(destroyed);
    CDeviceMgrImpl* raw = nullptr;
    Switcher switcher(destroyed, raw);

    auto mgr = std::make_unique<CDeviceMgrImpl>();
    raw = mgr.get();
    mgr->SetHost(&host);
    mgr->RegisterInitCallback(&switcher);
    mgr->RegisterDeviceCallback(&first);
    mgr->RegisterDeviceCallback(&second);

    // Tokens that were raised and returned before destruction began.
    std::atomic<int> mustArrive[kRaisers];
    for (auto& n : mustArrive)
        n.store(0);
    std::atomic<int> raised[kRaisers];
    for (auto& n : raised)
        n.store(0);
    std::atomic<int> hostCalls[kHostThreads];
    for (auto& n : hostCalls)
        n.store(0);

    fake.Start([&](int t, std::atomic<bool>& stop) {
        std::minstd_rand rng(static_cast<unsigned>(round * 97 + t));
        int seq = 0;
        while (!stop.load()) {
            const int pick = static_cast<int>(rng() % 100);
            if (pick < 45) {
                Token token{t, seq};
                fake.Raise(EVT_DEVICE_ARRIVED, &token);
                ++seq;
                if (!destroying.load())
                    mustArrive[t].store(seq);
            } else if (pick < 75) {
                int data = pick;
                fake.Raise(20001 + pick % 14, &data);
            } else if (pick < 78) {
                std::vector<PRODUCT_INFO> records;
                for (int i = 0; i < static_cast<int>(rng() % 3); ++i)
                    records.push_back(harness::Product("modem", t * 10 + i + 1));
                PRODUCT_LIST list{static_cast<int>(records.size()), records.empty() ? nullptr : records.data()};
                fake.Raise(EVT_DEVICE_LIST, &list);
            } else if (pick == 78) {
                fake.Raise(rng() % 2 ? EVT_DEVICE_REJECT : EVT_DEVICE_REJECT_2, nullptr);
            } else if (pick == 79) {
                fake.Raise(EVT_DEVICE_SWITCH, nullptr);
            } else if (pick < 85) {
                int state = rng() % 2 ? 255 : 1;
                fake.Raise(EVT_SIM_STATE, &state);
            } else if (pick == 85) {
                fake.Raise(EVT_DEVICE_REJECT_3, nullptr);
            } else {
                fake.Raise(29000 + pick, nullptr); // unknown
            }
            ++raised[t];
            if (rng() % 8 == 0)
                std::this_thread::yield();
        }
    });

    std::atomic<bool> hostStop{false};
    std::vector<std::thread> hosts;
    for (int t = 0; t < kHostThreads; ++t) {
        hosts.emplace_back([&, t] {
            std::minstd_rand rng(static_cast<unsigned>(round * 31 + t));
            while (!hostStop.load()) {
                unsigned char attempts = 0;
                int code = 0;
                switch (rng() % 8) {
                case 0:
                    raw->VerifyPin(0, rng() % 2 ? "1234" : "0000", &attempts, &code);
                    break;
                case 1:
                    raw->EnterSimCode(0, "1234", &code);
                    break;
                case 2:
                    raw->UnblockPin(0, "12345678", "1234", &attempts, &code);
                    break;
                case 3:
                    raw->StartCheckSimLock();
                    break;
                case 4:
                    raw->GetSimTypeLabel();
                    break;
                case 5:
                    raw->SwitchToDevice(static_cast<int>(rng() % 40));
                    break;
                case 6:
                    raw->GetUniCommInstance();
                    break;
                default:
                    raw->GetCardType();
                    break;
                }
                ++hostCalls[t];
                std::this_thread::yield();
            }
        });
    }

    EXPECT_TRUE(harness::WaitFor([&] {
        for (const auto& n : raised)
            if (n.load() < kRaisesBeforeDestruction)
                return false;
        for (const auto& n : hostCalls)
            if (n.load() < kHostCallsBeforeDestruction)
                return false;
        return switcher.notices.load() > 0;
    })) << "the threads did not get through their work";
    // The host stops calling before it releases the plug-in; the module's
    // threads go on raising until the manager releases the module.
    hostStop.store(true);
    for (std::thread& h : hosts)
        h.join();
    destroying.store(true);
    mgr.reset();
    destroyed.store(true);
    EXPECT_EQ(fake.releases.load(), 1);
    fake.Stop();
    testsupport::SetFakeDetectDev(nullptr);

    EXPECT_EQ(first.lateCalls.load(), 0);
    EXPECT_EQ(second.lateCalls.load(), 0);
    EXPECT_EQ(switcher.lateCalls.load(), 0);
    EXPECT_GT(switcher.notices.load(), 0) << "devices came and went";
    EXPECT_GT(first.calls.load(), 100);
    std::printf("round %d: %d events, %d notices, %d activations, %d PIN checks, %d completions\n", round,
                first.calls.load(), switcher.notices.load(), fake.calls.Count("ActivateDevice"),
                fake.calls.Count("QueryPinRequest"), fake.calls.Count("IsSimReady"));
    for (int t = 0; t < kRaisers; ++t) {
        SCOPED_TRACE(t);
        const std::vector<int>& a = first.seqs[t];
        const std::vector<int>& b = second.seqs[t];
        // Delivered in order and without gaps, at least every token raised
        // before destruction began.
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(a[i], static_cast<int>(i));
        for (size_t i = 0; i < b.size(); ++i)
            ASSERT_EQ(b[i], static_cast<int>(i));
        EXPECT_GE(static_cast<int>(b.size()), mustArrive[t].load());
        // The walk may stop between the two subscribers only for the event
        // in flight when destruction began.
        EXPECT_LE(b.size(), a.size());
        EXPECT_LE(a.size(), b.size() + 1);
    }
}

} // namespace

TEST(DispatchStress, EventsDevicesPinOperationsAndDestruction)
{
    for (int round = 0; round < kRounds; ++round)
        RunRound(round);
}
