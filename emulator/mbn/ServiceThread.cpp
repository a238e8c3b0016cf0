#include "ServiceThread.h"

namespace emumbn {

CServiceThread::~CServiceThread()
{
    Stop();
}

void CServiceThread::Post(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The thread first: a task is queued only once something will run it,
    // so a failure here (no memory, no thread) leaves nothing behind.
    if (!m_thread.joinable()) {
        m_bStop = false;
        m_thread = std::thread(&CServiceThread::Run, this);
    }
    m_lstTasks.push_back(std::move(task));
    m_wake.notify_all();
}

void CServiceThread::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id())
        return; // nothing runs the tasks, or a task would wait for itself
    m_idle.wait(lock, [this] { return m_lstTasks.empty() && !m_bBusy; });
}

void CServiceThread::Stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        thread = std::move(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void CServiceThread::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bStop || !m_lstTasks.empty(); });
        if (m_lstTasks.empty())
            return; // stopping with nothing left
        std::function<void()> task = std::move(m_lstTasks.front());
        m_lstTasks.pop_front();
        m_bBusy = true;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A task without memory is dropped; the next ones still run.
        }
        task = nullptr;
        lock.lock();
        m_bBusy = false;
        if (m_lstTasks.empty())
            m_idle.notify_all();
    }
}

} // namespace emumbn
