#include "EventPump.h"

#include <chrono>

namespace emudev {
namespace {

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void CEventPump::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bStarted)
        return;
    m_bStop = false;
    // A thread that cannot be made (no memory for its state, no system
    // resources) leaves the pump unstarted, so that a later start may run
    // what is queued; the caller sees the exception.
    m_thread = std::thread(&CEventPump::Run, this);
    m_bStarted = true;
}

void CEventPump::Stop()
{
    // The actions not yet due are dropped outside the lock: what they hold
    // may post again (or ask what is pending) as it goes.
    std::multimap<std::pair<int64_t, uint64_t>, Action> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        dropped.swap(m_lstQueue);
    }
    m_cvWake.notify_all();
    dropped.clear();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStarted = false;
}

void CEventPump::Post(int64_t delayMs, Action action)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop && m_bStarted)
            return;
        m_lstQueue.emplace(std::make_pair(SteadyMs() + (delayMs > 0 ? delayMs : 0), m_nNextOrder++), std::move(action));
    }
    m_cvWake.notify_all();
}

int CEventPump::Pending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_lstQueue.size()) + m_nRunning;
}

void CEventPump::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        if (m_lstQueue.empty()) {
            m_cvWake.wait(lock);
            continue;
        }
        const int64_t due = m_lstQueue.begin()->first.first;
        const int64_t now = SteadyMs();
        if (due > now) {
            m_cvWake.wait_for(lock, std::chrono::milliseconds(due - now));
            continue;
        }
        Action action = std::move(m_lstQueue.begin()->second);
        m_lstQueue.erase(m_lstQueue.begin());
        ++m_nRunning;
        lock.unlock();
        try {
            action();
        } catch (...) {
            // An action that fails (out of memory, a peer that throws) is
            // dropped; the thread goes on with the next one.
        }
        action = nullptr;
        lock.lock();
        --m_nRunning;
    }
}

} // namespace emudev
