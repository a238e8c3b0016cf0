// The subscriber calls under way, so that removing a subscriber can wait
// until no other thread is still inside it: once the removal returns, the
// host may free the subscriber. A thread that is itself inside a subscriber
// call never waits (a subscriber that removes itself, or another one, from
// its own call would otherwise wait for itself or for a thread waiting on it).
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

template <class T>
class CSubscriberCalls {
public:
    // One call under way, from its start to the end of this object's life.
    class CCall {
    public:
        CCall() = default;
        CCall(CSubscriberCalls& calls, T* subscriber) : m_pCalls(&calls), m_pSubscriber(subscriber)
        {
            calls.Begin(subscriber);
        }
        CCall(CCall&& other) noexcept
            : m_pCalls(std::exchange(other.m_pCalls, nullptr)),
              m_pSubscriber(std::exchange(other.m_pSubscriber, nullptr))
        {
        }
        CCall& operator=(CCall&& other) noexcept
        {
            if (this != &other) {
                End();
                m_pCalls = std::exchange(other.m_pCalls, nullptr);
                m_pSubscriber = std::exchange(other.m_pSubscriber, nullptr);
            }
            return *this;
        }
        ~CCall() { End(); }
        CCall(const CCall&) = delete;
        CCall& operator=(const CCall&) = delete;

        T* Get() const { return m_pSubscriber; }
        explicit operator bool() const { return m_pSubscriber != nullptr; }

    private:
        void End()
        {
            if (m_pCalls)
                m_pCalls->End(m_pSubscriber);
            m_pCalls = nullptr;
            m_pSubscriber = nullptr;
        }
        CSubscriberCalls* m_pCalls = nullptr;
        T* m_pSubscriber = nullptr;
    };

    // Returns once no other thread is inside a call to the subscriber; at
    // once on a thread that is inside any subscriber call.
    void WaitUntilIdle(T* subscriber)
    {
        const std::thread::id self = std::this_thread::get_id();
        std::unique_lock<std::mutex> lock(m_mutex);
        for (const ST_Call& call : m_lstCalls)
            if (call.thread == self)
                return;
        m_ended.wait(lock, [&] {
            for (const ST_Call& call : m_lstCalls)
                if (call.pSubscriber == subscriber)
                    return false;
            return true;
        });
    }

private:
    struct ST_Call {
        T* pSubscriber;
        std::thread::id thread;
    };

    void Begin(T* subscriber)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lstCalls.push_back({subscriber, std::this_thread::get_id()});
    }

    void End(T* subscriber)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const std::thread::id self = std::this_thread::get_id();
            for (auto it = m_lstCalls.begin(); it != m_lstCalls.end(); ++it) {
                if (it->pSubscriber == subscriber && it->thread == self) {
                    m_lstCalls.erase(it);
                    break;
                }
            }
        }
        m_ended.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::vector<ST_Call> m_lstCalls;
};
