// The service thread: completions and notices are delivered on it, one task
// at a time, in the order they were posted, as the real service delivers
// them on threads of its own.
#include <condition_variable>
#include <deque>
#include <thread>

#include "EmuState.h"

namespace emuos {
namespace {

class Service {
public:
    ~Service()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void Post(std::function<void()> task)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The thread first: a task is queued only once something will run it,
        // so a failure here (no memory, no thread) leaves nothing behind.
        if (!m_thread.joinable())
            m_thread = std::thread(&Service::Run, this);
        m_tasks.push_back(std::move(task));
        m_wake.notify_all();
    }

    void WaitIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id())
            return; // a task cannot wait for itself
        m_idle.wait(lock, [this] { return m_tasks.empty() && !m_bBusy; });
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_bStop || !m_tasks.empty(); });
            if (m_tasks.empty())
                return; // stopping with nothing left
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_bBusy = true;
            lock.unlock();
            try {
                task();
            } catch (...) {
            }
            task = nullptr;
            lock.lock();
            m_bBusy = false;
            if (m_tasks.empty())
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    bool m_bBusy = false;
    bool m_bStop = false;
    std::thread m_thread;
};

Service& GetService()
{
#ifdef _WIN32
    // Windows ends the other threads of a process before it destroys the
    // modules' static objects, and a join there never returns: the service
    // lives until the process is gone.
    static Service* service = new Service;
    return *service;
#else
    static Service service;
    return service;
#endif
}

} // namespace

void PostServiceTask(std::function<void()> task)
{
    GetService().Post(std::move(task));
}
void WaitServiceIdle()
{
    GetService().WaitIdle();
}

} // namespace emuos
