// The service's own thread: completions and notices are delivered on it,
// one task at a time, in the order they were posted, as the real service
// delivers them on threads of its own.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace emumbn {

class CServiceThread {
public:
    CServiceThread() = default;
    ~CServiceThread();
    CServiceThread(const CServiceThread&) = delete;
    CServiceThread& operator=(const CServiceThread&) = delete;

    // Starts the thread when it is not running. A failure (no memory, no
    // thread) throws and leaves nothing queued.
    void Post(std::function<void()> task);
    // Returns once everything posted so far has run (at once when called
    // from a task, or when the thread is not running).
    void WaitIdle();
    // Runs what is left, then ends the thread; a later Post starts it again.
    void Stop();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_lstTasks;
    bool m_bBusy = false;
    bool m_bStop = false;
    std::thread m_thread;
};

} // namespace emumbn
