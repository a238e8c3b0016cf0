// A device manager on a scripted detection module and host, in virtual time,
// with recording subscribers. Shared by the event, initialisation and stress
// tests (each builds its own program).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DetectDevPresets.h"
#include "DeviceArrivalReset.h"
#include "DeviceMgrImpl.h"
#include "DeviceMgrImplTestAccess.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "Platform/Clock.h"

namespace harness {

using Access = CDeviceMgrImplTestAccess;

// Waits in real time (bounded) for a condition that worker threads bring
// about in virtual time. Windows rounds a sleep below a millisecond to
// nothing, which would make the wait spin: it polls each millisecond there.
inline bool WaitFor(const std::function<bool()>& condition, int realMs = 10000)
{
#ifdef _WIN32
    constexpr auto kPoll = std::chrono::milliseconds(1);
#else
    constexpr auto kPoll = std::chrono::microseconds(200);
#endif
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(kPoll);
    }
    return condition();
}

struct Notice {
    int enNotify;
    intptr_t data;
};

// An initialisation subscriber that records every notice. The answer and an
// optional action per notice are set before the flow starts.
class InitRecorder : public IDeviceInitializeEvent {
public:
    bool OnDeviceInitializeEvent(int enNotify, intptr_t data) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lstNotices.push_back({enNotify, data});
            if (enNotify == NOTIFY_DEVICE_LIST && data) {
                IDeviceInfo* info = reinterpret_cast<IDeviceInfo*>(data);
                m_nLastListCount = info->GetCount();
                m_strFirstId = info->MoveFirst() && info->GetDeviceId() ? info->GetDeviceId() : "";
            }
        }
        if (onNotice)
            onNotice(enNotify, data);
        return answer ? answer(enNotify) : true;
    }

    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> codes;
        for (const Notice& n : m_lstNotices)
            codes.push_back(n.enNotify);
        return codes;
    }
    std::vector<Notice> Notices()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lstNotices;
    }
    int Count(int enNotify)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count_if(m_lstNotices.begin(), m_lstNotices.end(),
                                              [&](const Notice& n) { return n.enNotify == enNotify; }));
    }
    int LastListCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nLastListCount;
    }
    std::string FirstId()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_strFirstId;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lstNotices.clear();
    }

    std::function<bool(int)> answer;
    std::function<void(int, intptr_t)> onNotice;

private:
    std::mutex m_mutex;
    std::vector<Notice> m_lstNotices;
    int m_nLastListCount = -1;
    std::string m_strFirstId;
};

struct Event {
    int code;
    void* data;
    int simState; // value behind the data of 20507, else -1
};

// An event subscriber that records every event.
class EventRecorder : public IDeviceMgrEvent {
public:
    bool OnDeviceMgrEvent(int code, void* data) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            int state = -1;
            if (code == EVT_SIM_STATE && data)
                state = *static_cast<int*>(data);
            m_lstEvents.push_back({code, data, state});
        }
        if (onEvent)
            onEvent(code, data);
        return true;
    }
    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> codes;
        for (const Event& e : m_lstEvents)
            codes.push_back(e.code);
        return codes;
    }
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lstEvents;
    }
    int Count(int code)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(
            std::count_if(m_lstEvents.begin(), m_lstEvents.end(), [&](const Event& e) { return e.code == code; }));
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lstEvents.clear();
    }

    std::function<void(int, void*)> onEvent;

private:
    std::mutex m_mutex;
    std::vector<Event> m_lstEvents;
};

inline PRODUCT_INFO Product(const char* id, int port, int extra = 0)
{
    PRODUCT_INFO p{};
    std::strncpy(p.szDeviceId, id, sizeof p.szDeviceId - 1);
    p.iPort = port;
    p.iExtra = extra;
    return p;
}

// The parts in the order they must be built and torn down.
class Harness {
public:
    explicit Harness(const std::string& runInfo = std::string())
    {
        testsupport::SetFakeDetectDev(&fake);
        dir = std::make_unique<testsupport::FakeInstallDir>();
        if (!runInfo.empty())
            dir->WriteFile("RunInfo.ini", "[customize]\n" + runInfo);
        ResetDeviceArrivalStateForTest();
        // A SIM card that reports itself present; no code is asked for.
        testsupport::presets::ReadySimCard(fake, 1);
        mgr = std::make_unique<CDeviceMgrImpl>();
        mgr->SetHost(&host);
        mgr->RegisterInitCallback(&init);
        mgr->RegisterDeviceCallback(&events);
    }
    virtual ~Harness() { Destroy(); }

    void Destroy()
    {
        mgr.reset();
        testsupport::SetFakeDetectDev(nullptr);
    }

    // Waits until no worker thread runs (seen twice in a row).
    bool WaitIdle()
    {
        return WaitFor([&] {
            if (Access::AnyThreadRunning(*mgr))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return !Access::AnyThreadRunning(*mgr);
        });
    }

    // Raises 20107 with the records, as the detection module would.
    bool RaiseList(std::vector<PRODUCT_INFO> records)
    {
        PRODUCT_LIST list{static_cast<int>(records.size()), records.empty() ? nullptr : records.data()};
        return fake.Raise(EVT_DEVICE_LIST, &list);
    }

    // The multi-device manager's part: switch to the first device of notice 12.
    void SwitchOnList()
    {
        init.onNotice = [this](int enNotify, intptr_t data) {
            if (enNotify != NOTIFY_DEVICE_LIST || !data)
                return;
            IDeviceInfo* info = reinterpret_cast<IDeviceInfo*>(data);
            if (info->MoveFirst())
                mgr->SwitchToDevice(info->GetPort());
        };
    }

    bool Logged(const std::string& text) { return host.log.Contains(text); }
    int LoggedCount(const std::string& text)
    {
        int n = 0;
        for (const testsupport::LogRecord& r : host.log.Records())
            n += r.message == text ? 1 : 0;
        return n;
    }
    int LoggedLevel(const std::string& text)
    {
        for (const testsupport::LogRecord& r : host.log.Records())
            if (r.message == text)
                return r.level;
        return -1;
    }

    platform::ScopedVirtualClock clock;
    testsupport::FakeHost host;
    testsupport::FakeDetectDev fake;
    std::unique_ptr<testsupport::FakeInstallDir> dir;
    InitRecorder init;
    EventRecorder events;
    std::unique_ptr<CDeviceMgrImpl> mgr;
};

} // namespace harness
