// Thread objects and mutexes: the start handshake, one task at a time,
// bounded waits in virtual time, cooperative stop and recursive locks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AllocFailure.h"
#include "Platform/Clock.h"
#include "Platform/Thread.h"

namespace {

// A one-shot gate that a task waits on.
class Gate {
public:
    void Open()
    {
        // The flag changes under the mutex, so a waiter between its check and its sleep cannot
        // miss the notification. It is not reset, so later waits pass at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        m_cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers both a gate opened before the wait and a spurious wakeup.
        m_cv.wait(lock, [this] { return m_bOpen; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bOpen = false;
};

// Holds the routines that the tests run and what these leave behind. The list has no lock of its
// own: the tests read it only once the task that fills it has ended.
class Owner {
public:
    // Waits at the gate, then records its argument.
    void Blocking(int* value)
    {
        // Counted before the gate, so a second task would show even while it is blocked.
        m_nEntered++;
        m_gate.Wait();
        m_lstSeen.push_back(*value);
    }
    void Quick(int* value) { m_lstSeen.push_back(*value); }
    // Overruns every wait until it is asked to stop.
    void Overrun()
    {
        m_nEntered++;
        while (!m_thread.IsStopRequested())
            std::this_thread::yield();
        m_bStopSeen = true;
    }
    // Runs for the given virtual milliseconds.
    void Sleeper()
    {
        platform::SleepMs(m_nSleepMs);
        m_bStopSeen = m_thread.IsStopRequested();
    }
    void Throws() { throw std::runtime_error("routine failed"); }
    // Tries to start its own thread object while it runs.
    void StartsItself() { m_nSelfStart = m_thread.StartThread(this, &Owner::Overrun); }

    Gate m_gate;
    std::atomic<int> m_nEntered{0};
    std::vector<int> m_lstSeen;
    std::atomic<bool> m_bStopSeen{false};
    uint32_t m_nSleepMs = 0;
    // Begins at 1 because an accepted start returns 0: a routine that never ran cannot pass for
    // one that started itself.
    std::atomic<int> m_nSelfStart{1};
    // Declared last and so destroyed first: its destructor waits for the task while the members
    // the task uses still exist.
    JThreadT<Owner> m_thread;
};

} // namespace

TEST(JThreadT, StartReturnsOnceTheTaskRuns)
{
    Owner owner;
    int value = 7;
    JThreadT<Owner, int*> thread;
    ASSERT_EQ(thread.StartThread(&owner, &Owner::Blocking, &value), 0);
    // Certain to hold, since the closed gate keeps the task from returning.
    EXPECT_TRUE(thread.IsRunning());
    owner.m_gate.Open();
    thread.WaitOrKill(5);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(owner.m_lstSeen, std::vector<int>{7});
}

TEST(JThreadT, RefusedStartLeavesTheRunningTaskAndItsArgumentAlone)
{
    Owner owner;
    Owner other;
    int first = 1, second = 2;
    JThreadT<Owner, int*> thread;
    ASSERT_EQ(thread.StartThread(&owner, &Owner::Blocking, &first), 0);
    // The refusal must not touch the binding either: the blocked task still has to record 1 from
    // its own owner, and the other owner must see nothing.
    EXPECT_EQ(thread.StartThread(&other, &Owner::Quick, &second), ERR_JTHREAD_ALREADYRUNNING);
    owner.m_gate.Open();
    // False means that the task ended by itself and did not have to be stopped.
    EXPECT_FALSE(platform::WaitOrKillThread(thread, 5));
    EXPECT_EQ(owner.m_lstSeen, std::vector<int>{1});
    EXPECT_TRUE(other.m_lstSeen.empty());
    EXPECT_EQ(owner.m_nEntered.load(), 1);

    // Once the task has returned the object starts again, with the new binding.
    ASSERT_EQ(thread.StartThread(&other, &Owner::Quick, &second), 0);
    thread.WaitOrKill(5);
    EXPECT_EQ(other.m_lstSeen, std::vector<int>{2});
}

TEST(JThreadT, ConcurrentStartsBindOnce)
{
    // Eight threads race to start one object. The gate stays shut until all of them are joined, so
    // the winner's task cannot end early and let a second start succeed.
    Owner owner;
    int values[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    JThreadT<Owner, int*> thread;
    std::atomic<int> started{0};
    std::vector<std::thread> starters;
    for (int i = 0; i < 8; ++i)
        starters.emplace_back([&, i] {
            if (thread.StartThread(&owner, &Owner::Blocking, &values[i]) == 0)
                ++started;
        });
    for (auto& t : starters)
        t.join();
    EXPECT_EQ(started.load(), 1);
    owner.m_gate.Open();
    thread.WaitOrKill(5);
    // Which value wins depends on scheduling, so only the count is checked.
    ASSERT_EQ(owner.m_lstSeen.size(), 1u);
    EXPECT_EQ(owner.m_nEntered.load(), 1);
}

TEST(JThreadT, WaitOrKillOnAnIdleThreadReturnsAtOnce)
{
    platform::ScopedVirtualClock clock;
    JThreadT<Owner> thread;
    const int64_t before = platform::NowMs();
    EXPECT_FALSE(platform::WaitOrKillThread(thread, 60));
    thread.WaitOrKill(60);
    // Under virtual time any wait would move the clock, so an unchanged reading shows that there
    // was none.
    EXPECT_EQ(platform::NowMs(), before);
    EXPECT_EQ(clock.Clock().SleptMs(), 0);
}

namespace {

// Virtual time that holds a sleeper back, once the mark is reached, until the
// watched thread's task has ended: the task's end is then seen before any
// later deadline, however the threads happen to be scheduled.
class HeldClock : public platform::IClock {
public:
    // Keeps a reference, so the watched thread has to outlive the clock.
    HeldClock(const JThread& watched, int64_t markMs) : m_watched(watched), m_nMarkMs(markMs) {}
    int64_t NowMs() override { return m_nNowMs.load(); }
    void SleepMs(uint32_t ms) override
    {
        // Adding and reading the sum is one atomic step. With the mark at 1,003,000, a sleep that
        // brings the time to 1,002,990 returns at once, and the one that reaches the mark goes on
        // to hold.
        if ((m_nNowMs += ms) < m_nMarkMs)
            return;
        // Measured in real time, as virtual time stands still here unless another thread sleeps.
        // The limit keeps a task that does not end from hanging the test.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_watched.IsRunning() && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
    }

private:
    const JThread& m_watched;
    const int64_t m_nMarkMs;
    std::atomic<int64_t> m_nNowMs{1'000'000};
};

// Polls the clock and does not sleep on it, because a sleep would itself move the virtual time.
struct UntilMark {
    void Run()
    {
        while (platform::NowMs() < m_nMarkMs)
            std::this_thread::yield();
    }
    int64_t m_nMarkMs = 0;
};

} // namespace

TEST(JThreadT, TaskEndingWithinTheWaitIsNotStopped)
{
    UntilMark task;
    task.m_nMarkMs = 1'003'000; // 3 s into a 5 s wait
    JThreadT<UntilMark> thread;
    HeldClock clock(thread, task.m_nMarkMs);
    platform::SetClock(&clock);
    ASSERT_EQ(thread.StartThread(&task, &UntilMark::Run), 0);
    EXPECT_FALSE(platform::WaitOrKillThread(thread, 5));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsStopRequested());
    // The full wait would have lasted until 1,005,000, so a smaller value shows that it ended with
    // the task.
    EXPECT_LT(platform::NowMs(), 1'005'000);
    // Needed before the scope ends, as the clock is a local object.
    platform::SetClock(nullptr);
}

TEST(JThreadT, TaskOverrunningTheWaitIsStoppedAfterTheWholeSeconds)
{
    platform::ScopedVirtualClock clock;
    Owner owner;
    ASSERT_EQ(owner.m_thread.StartThread(&owner, &Owner::Overrun), 0);
    const int64_t before = platform::NowMs();
    EXPECT_TRUE(platform::WaitOrKillThread(owner.m_thread, 2));
    const int64_t waited = platform::NowMs() - before;
    // The task only yields, so the waiter's own sleeps alone move the time. The 10 ms allow for
    // the last step running past the deadline.
    EXPECT_GE(waited, 2000);
    EXPECT_LE(waited, 2010);
    EXPECT_TRUE(owner.m_bStopSeen.load());
    EXPECT_FALSE(owner.m_thread.IsRunning());

    // A stopped object starts again, with the stop request cleared.
    owner.m_nSleepMs = 0;
    ASSERT_EQ(owner.m_thread.StartThread(&owner, &Owner::Sleeper), 0);
    EXPECT_FALSE(owner.m_thread.IsStopRequested());
    owner.m_thread.WaitOrKill(5);
}

namespace {

// A task that watches a thread object owned apart from it.
struct Overrunner {
    void Run()
    {
        while (!m_pThread->IsStopRequested())
            std::this_thread::yield();
        m_bStopSeen = true;
    }
    // A pointer, so that the test can destroy the thread object and still examine the task
    // afterwards.
    JThreadT<Overrunner>* m_pThread = nullptr;
    std::atomic<bool> m_bStopSeen{false};
};

} // namespace

TEST(JThreadT, DestructionWaitsFiveSecondsThenStops)
{
    platform::ScopedVirtualClock clock;
    Overrunner task;
    auto thread = std::make_unique<JThreadT<Overrunner>>();
    // Set before the start, because Run follows the pointer at once.
    task.m_pThread = thread.get();
    ASSERT_EQ(thread->StartThread(&task, &Overrunner::Run), 0);
    const int64_t before = platform::NowMs();
    // The destructor waits five virtual seconds, then requests the stop. It must not finish before
    // Run returns, since Run reads the request from the object being destroyed.
    thread.reset();
    const int64_t waited = platform::NowMs() - before;
    EXPECT_GE(waited, 5000);
    EXPECT_LE(waited, 5010);
    EXPECT_TRUE(task.m_bStopSeen.load());
}

TEST(JThreadT, RoutineExceptionEndsOnlyTheTask)
{
    Owner owner;
    ASSERT_EQ(owner.m_thread.StartThread(&owner, &Owner::Throws), 0);
    // An exception that left the thread's function would end the whole process through
    // std::terminate, so it has to be caught on the way.
    owner.m_thread.WaitOrKill(5);
    EXPECT_FALSE(owner.m_thread.IsRunning());
    owner.m_nSleepMs = 0;
    EXPECT_EQ(owner.m_thread.StartThread(&owner, &Owner::Sleeper), 0);
    owner.m_thread.WaitOrKill(5);
}

TEST(JThreadT, AStartWithoutMemoryIsAFailedStartAndLeavesTheObjectIdle)
{
    Owner owner;
    int value = 7;
    JThreadT<Owner, int*> thread;
    {
        // The block limits the fault to this one start; the later start needs working allocation.
        testsupport::AllocFaultPlan everyAllocation;
        everyAllocation.bFailLater = true;
        testsupport::ScopedAllocFault fault(everyAllocation);
        EXPECT_EQ(thread.StartThread(&owner, &Owner::Quick, &value), ERR_JTHREAD_CANTSTARTTHREAD);
        // Shows that an allocation really was refused, without which the error code would prove
        // little.
        EXPECT_GE(fault.Failed(), 1u);
    }
    EXPECT_FALSE(thread.IsRunning());
    // A failed start must also take back any mark of a running task.
    EXPECT_EQ(thread.Kill(), ERR_JTHREAD_NOTRUNNING);
    // With memory the next start runs the task.
    ASSERT_EQ(thread.StartThread(&owner, &Owner::Quick, &value), 0);
    thread.WaitOrKill(5);
    EXPECT_EQ(owner.m_lstSeen, std::vector<int>{7});
}

TEST(JThreadT, RoutineStartingItsOwnObjectIsRefused)
{
    Owner owner;
    ASSERT_EQ(owner.m_thread.StartThread(&owner, &Owner::StartsItself), 0);
    owner.m_thread.WaitOrKill(5);
    EXPECT_EQ(owner.m_nSelfStart.load(), ERR_JTHREAD_ALREADYRUNNING);
    // Overrun would have counted itself had the nested start been accepted.
    EXPECT_EQ(owner.m_nEntered.load(), 0);
}

TEST(JThread, KillOnAnIdleThreadReportsNotRunning)
{
    JThreadT<Owner> thread;
    EXPECT_EQ(thread.Kill(), ERR_JTHREAD_NOTRUNNING);
    Owner owner;
    ASSERT_EQ(thread.StartThread(&owner, &Owner::Sleeper), 0);
    // Polls and does not call WaitOrKill, so that Kill meets a task that ended by itself.
    while (thread.IsRunning())
        std::this_thread::yield();
    EXPECT_EQ(thread.Kill(), ERR_JTHREAD_NOTRUNNING);
}

TEST(JThread, UnboundTaskRunsNothing)
{
    JThreadT<Owner> thread;
    // The start itself succeeds; with no object to call, the task just ends.
    EXPECT_EQ(thread.StartThread(nullptr, &Owner::Sleeper), 0);
    thread.WaitOrKill(5);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(JMutex, ReportsUseBeforeInitAndASecondInit)
{
    JMutex mutex;
    EXPECT_FALSE(mutex.IsInitialized());
    EXPECT_EQ(mutex.Lock(), ERR_JMUTEX_NOTINIT);
    EXPECT_EQ(mutex.Unlock(), ERR_JMUTEX_NOTINIT);
    {
        JMutexAutoLock lock(mutex); // locks nothing, unlocks nothing
    }
    EXPECT_EQ(mutex.Init(), 0);
    EXPECT_EQ(mutex.Init(), ERR_JMUTEX_ALREADYINIT);
    EXPECT_TRUE(mutex.IsInitialized());
}

TEST(JMutex, IsRecursiveForItsHolder)
{
    JMutex mutex;
    ASSERT_EQ(mutex.Init(), 0);
    EXPECT_EQ(mutex.Lock(), 0);
    EXPECT_EQ(mutex.Lock(), 0);
    {
        // Takes a third hold and gives it back; the two explicit ones remain and need an Unlock
        // each.
        JMutexAutoLock inner(mutex);
    }
    EXPECT_EQ(mutex.Unlock(), 0);
    EXPECT_EQ(mutex.Unlock(), 0);
    // Fully released: another thread takes it.
    std::thread other([&] { JMutexAutoLock lock(mutex); });
    // Would hang if a hold were left over.
    other.join();
}

TEST(JMutex, ExcludesOtherThreads)
{
    JMutex mutex;
    ASSERT_EQ(mutex.Init(), 0);
    // Deliberately not atomic: only the mutex protects it, and lost updates would leave less than
    // 4 * 2000 = 8000.
    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                JMutexAutoLock lock(mutex);
                JMutexAutoLock again(mutex);
                ++counter;
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(counter, 8000);
}

TEST(JMutexAutoLock, EarlyReleaseUnlocksOnce)
{
    JMutex mutex;
    ASSERT_EQ(mutex.Init(), 0);
    {
        JMutexAutoLock lock(mutex);
        lock.Release();
        // The second call must do nothing, and so must the destructor later, as the hold is
        // already given back.
        lock.Release();
        std::thread other([&] { JMutexAutoLock inner(mutex); });
        // The first lock object is still in scope here, so this join returns only if Release
        // really unlocked the mutex.
        other.join();
    }
    // Checks that the mutex can still be taken after the destructor has run.
    std::thread after([&] { JMutexAutoLock inner(mutex); });
    after.join();
}
