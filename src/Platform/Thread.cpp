#include "Thread.h"

#include <chrono>
#include <system_error>

#include "Clock.h"

int JMutex::Init()
{
    if (m_bInitialized)
        return ERR_JMUTEX_ALREADYINIT;
    m_bInitialized = true;
    return 0;
}

JThread::~JThread()
{
    // A derived object has already waited; whatever still runs is asked to
    // stop and reaped here, so that no thread outlives the object it runs on.
    m_bStopRequested.store(true);
    std::lock_guard<std::mutex> lock(m_startMutex);
    Reap();
}

void JThread::Reap()
{
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach(); // a routine that destroys its own thread object
        else
            m_thread.join();
    }
}

int JThread::Start() noexcept
{
    auto bind = [] {};
    return StartBound(bind);
}

int JThread::StartBound(void* context, void (*bind)(void*)) noexcept
{
    bool created = false;
    try {
        std::lock_guard<std::mutex> lock(m_startMutex);
        if (m_bRunning.load())
            return ERR_JTHREAD_ALREADYRUNNING;
        Reap(); // the previous task has returned; collect its thread
        bind(context);
        {
            std::lock_guard<std::mutex> hs(m_handshakeMutex);
            m_bStarted = false;
        }
        m_bStopRequested.store(false);
        m_bRunning.store(true);
        try {
            m_thread = std::thread(&JThread::Run, this);
        } catch (...) {
            // No thread, whatever the reason (system resources, or memory
            // for the thread's own state): the object stays idle.
            m_bRunning.store(false);
            return ERR_JTHREAD_CANTSTARTTHREAD;
        }
        created = true;
        std::unique_lock<std::mutex> hs(m_handshakeMutex);
        m_handshake.wait(hs, [this] { return m_bStarted; });
        return 0;
    } catch (...) {
        // Only the locks can fail here. A thread that exists runs its task.
        return created ? 0 : ERR_JTHREAD_CANTSTARTTHREAD;
    }
}

void JThread::ThreadStarted()
{
    std::lock_guard<std::mutex> hs(m_handshakeMutex);
    m_bStarted = true;
    m_handshake.notify_all();
}

void JThread::Run()
{
    try {
        Thread();
    } catch (...) {
        // A routine's exception ends its task, never the process.
    }
    ThreadStarted(); // releases the starter even if the body never signalled
    m_bRunning.store(false);
}

int JThread::Kill()
{
    std::thread running;
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        if (!m_bRunning.load()) {
            Reap(); // a finished task's thread is collected at once
            return ERR_JTHREAD_NOTRUNNING;
        }
        m_bStopRequested.store(true);
        running = std::move(m_thread);
    }
    // Joined outside the start lock: a routine that tries to start its own
    // thread object meanwhile is refused instead of blocking this wait.
    if (running.joinable()) {
        if (running.get_id() == std::this_thread::get_id())
            running.detach();
        else
            running.join();
    } else {
        // Another Kill is joining this task: wait until it has returned too.
        while (m_bRunning.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

namespace platform {

bool WaitOrKillThread(JThread& thread, unsigned seconds)
{
    if (!thread.IsRunning())
        return false;
    const int64_t start = NowSeconds();
    while (thread.IsRunning() && NowSeconds() - start < static_cast<int64_t>(seconds))
        SleepMs(1);
    if (!thread.IsRunning())
        return false;
    thread.Kill();
    return true;
}

} // namespace platform
