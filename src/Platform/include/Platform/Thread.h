// Thread objects and mutexes in the shape of the JThread library, on
// std::thread and std::recursive_mutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#define ERR_JTHREAD_CANTINITMUTEX -1
#define ERR_JTHREAD_CANTSTARTTHREAD -2
#define ERR_JTHREAD_THREADFUNCNOTSET -3
#define ERR_JTHREAD_NOTRUNNING -4
#define ERR_JTHREAD_ALREADYRUNNING -5

#define ERR_JMUTEX_ALREADYINIT -1
#define ERR_JMUTEX_NOTINIT -2
#define ERR_JMUTEX_CANTCREATEMUTEX -3

// A recursive mutex: the thread that holds it may take it again.
class JMutex {
public:
    JMutex() = default;
    JMutex(const JMutex&) = delete;
    JMutex& operator=(const JMutex&) = delete;

    int Init();
    // Inline: the device manager takes these on every event it passes on.
    int Lock()
    {
        if (!m_bInitialized)
            return ERR_JMUTEX_NOTINIT;
        m_mutex.lock();
        return 0;
    }
    int Unlock()
    {
        if (!m_bInitialized)
            return ERR_JMUTEX_NOTINIT;
        m_mutex.unlock();
        return 0;
    }
    // Takes the lock only if it is free (or already held by this thread).
    bool TryLock() { return m_bInitialized && m_mutex.try_lock(); }
    bool IsInitialized() const { return m_bInitialized; }

private:
    std::recursive_mutex m_mutex;
    bool m_bInitialized = false;
};

// Takes the lock in its constructor; releases it when it goes out of scope or
// at Release, whichever comes first.
class JMutexAutoLock {
public:
    explicit JMutexAutoLock(JMutex& mutex) : m_pMutex(&mutex) { m_pMutex->Lock(); }
    ~JMutexAutoLock() { Release(); }
    void Release()
    {
        if (m_pMutex) {
            m_pMutex->Unlock();
            m_pMutex = nullptr;
        }
    }
    JMutexAutoLock(const JMutexAutoLock&) = delete;
    JMutexAutoLock& operator=(const JMutexAutoLock&) = delete;

private:
    JMutex* m_pMutex;
};

// A thread object that runs one task at a time. Start returns once the new
// thread exists and has given the started signal.
//
// A thread cannot be terminated portably, and terminating one that holds a
// lock or is inside a peer's call would leave the process in an undefined
// state. So Kill stops cooperatively: it raises the stop request (which a
// routine may poll with IsStopRequested) and waits until the routine has
// returned. The device manager's routines poll its exiting and device-present
// flags before every try and sleep at most a few seconds at a time, so once
// the exiting flag is set they end within the waits of the shutdown, and no
// routine runs on after its owner is gone.
class JThread {
public:
    JThread() = default;
    virtual ~JThread();
    JThread(const JThread&) = delete;
    JThread& operator=(const JThread&) = delete;

    // 0 once the new thread runs; ERR_JTHREAD_ALREADYRUNNING while a task
    // still runs, ERR_JTHREAD_CANTSTARTTHREAD when no thread can be created
    // (for whatever reason: no memory for it, no system resources). A start
    // that fails leaves the object idle, so a later start may succeed.
    int Start() noexcept;
    // Asks the routine to stop and waits until it has returned; 0 then, or
    // ERR_JTHREAD_NOTRUNNING when no task runs.
    int Kill();
    bool IsRunning() const { return m_bRunning.load(); }
    // Raised by Kill (and by destruction) for the task that runs.
    bool IsStopRequested() const { return m_bStopRequested.load(); }

protected:
    // The body, run on the new thread. It must give the started signal
    // before it does anything that may start or stop this object.
    virtual void* Thread() = 0;
    void ThreadStarted();
    // Runs bind and then starts the thread, as one step: a start refused
    // because the thread is running never calls bind. Never throws; bind
    // must not throw either (it only stores values). Nothing is allocated
    // before the thread itself, so a failed allocation is a failed start.
    template <class Bind>
    int StartBound(Bind& bind) noexcept
    {
        return StartBound(&bind, [](void* context) { (*static_cast<Bind*>(context))(); });
    }
    int StartBound(void* context, void (*bind)(void*)) noexcept;

private:
    void Run();
    void Reap();

    std::mutex m_startMutex; // serialises starts and the reaping of a finished thread
    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStopRequested{false};
    std::mutex m_handshakeMutex;
    std::condition_variable m_handshake;
    bool m_bStarted = false;
};

// Binds a thread object to a member function of its owner. Arg is the value
// handed to the routine; with Arg = void the routine takes nothing.
template <class Owner, class Arg = void, class Unused = void>
class JThreadT : public JThread {
public:
    using Routine = void (Owner::*)(Arg);

    JThreadT() = default;
    ~JThreadT() override { WaitOrKill(5); }

    int StartThread(Owner* owner, Routine routine, Arg arg) noexcept
    {
        auto bind = [&] {
            m_arg = arg;
            m_pfnRoutine = routine;
            m_pOwner = owner;
        };
        return StartBound(bind);
    }

    // Waits up to the given whole seconds for the task to end, polling every
    // millisecond through the platform clock, then stops it.
    void WaitOrKill(unsigned seconds);

protected:
    void* Thread() override
    {
        ThreadStarted();
        if (m_pOwner)
            (m_pOwner->*m_pfnRoutine)(m_arg);
        return nullptr;
    }

private:
    Arg m_arg{};
    Routine m_pfnRoutine = nullptr;
    Owner* m_pOwner = nullptr;
};

template <class Owner, class Unused>
class JThreadT<Owner, void, Unused> : public JThread {
public:
    using Routine = void (Owner::*)();

    JThreadT() = default;
    ~JThreadT() override { WaitOrKill(5); }

    int StartThread(Owner* owner, Routine routine) noexcept
    {
        auto bind = [&] {
            m_pfnRoutine = routine;
            m_pOwner = owner;
        };
        return StartBound(bind);
    }

    void WaitOrKill(unsigned seconds);

protected:
    void* Thread() override
    {
        ThreadStarted();
        if (m_pOwner)
            (m_pOwner->*m_pfnRoutine)();
        return nullptr;
    }

private:
    Routine m_pfnRoutine = nullptr;
    Owner* m_pOwner = nullptr;
};

namespace platform {
// If the thread runs: notes the wall-clock second, polls the running state
// every millisecond until it ends or the whole seconds have passed, and then
// stops it (Kill). An idle thread returns at once. Returns true if the task
// had to be stopped.
bool WaitOrKillThread(JThread& thread, unsigned seconds);
} // namespace platform

template <class Owner, class Arg, class Unused>
void JThreadT<Owner, Arg, Unused>::WaitOrKill(unsigned seconds)
{
    platform::WaitOrKillThread(*this, seconds);
}

template <class Owner, class Unused>
void JThreadT<Owner, void, Unused>::WaitOrKill(unsigned seconds)
{
    platform::WaitOrKillThread(*this, seconds);
}
