// Recording subscribers of the device manager and small waiting helpers
// for tests that run the system's worker threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "DeviceMgr.h"
#include "Platform/Clock.h"

namespace testsupport {

// Waits in real time (not advancing the virtual clock) until the condition
// holds; false after ten real seconds.
inline bool WaitUntil(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Lets virtual time pass in steps of a polling loop's pause, so that a thread
// still polling on the clock (one that should have ended) gets its turns: a
// check that nothing more happens waits in virtual time, not real time.
inline void LetVirtualTimePass(int64_t totalMs, uint32_t stepMs)
{
    for (int64_t passed = 0; passed < totalMs; passed += stepMs)
        platform::SleepMs(stepMs);
}

// A gate that a scripted call waits on until the test opens it.
class Gate {
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }
    void Arrive()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bArrived = true;
        m_cv.notify_all();
        m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_bOpen; });
    }
    bool WaitArrived()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_bArrived; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bOpen = false;
    bool m_bArrived = false;
};

struct Notice {
    int code;
    intptr_t data;
    int64_t atMs;
};

class NoticeRecorder : public IDeviceInitializeEvent {
public:
    bool OnDeviceInitializeEvent(int enNotify, intptr_t data) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lstNotices.push_back({enNotify, data, platform::NowMs()});
        }
        return onNotice ? onNotice(enNotify, data) : true;
    }
    std::vector<int> Codes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> codes;
        for (const Notice& n : m_lstNotices)
            codes.push_back(n.code);
        return codes;
    }
    std::vector<Notice> Notices()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lstNotices;
    }
    bool Has(int code)
    {
        for (int c : Codes())
            if (c == code)
                return true;
        return false;
    }

    // Set before the code under test runs.
    std::function<bool(int, intptr_t)> onNotice;

private:
    std::mutex m_mutex;
    std::vector<Notice> m_lstNotices;
};

struct Event {
    int code;
    int simState; // the state that 20507 pointed to, else 0
};

class EventRecorder : public IDeviceMgrEvent {
public:
    bool OnDeviceMgrEvent(int code, void* data) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int state = (code == 20507 && data) ? *static_cast<const int*>(data) : 0;
        m_lstEvents.push_back({code, state});
        return true;
    }
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lstEvents;
    }
    std::vector<int> Codes()
    {
        std::vector<int> codes;
        for (const Event& e : Events())
            codes.push_back(e.code);
        return codes;
    }
    bool Has(int code)
    {
        for (int c : Codes())
            if (c == code)
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<Event> m_lstEvents;
};

} // namespace testsupport
