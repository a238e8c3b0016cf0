// A thread of the emulator that runs actions at their due time: the
// scenario's timeline and the modem's own later steps (a restart's replug).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace emudev {

class CEventPump {
public:
    using Action = std::function<void()>;

    CEventPump() = default;
    ~CEventPump() { Stop(); }
    CEventPump(const CEventPump&) = delete;
    CEventPump& operator=(const CEventPump&) = delete;

    // Starts the thread (a second call does nothing).
    void Start();
    // Ends the thread; actions not yet due are dropped. Must not be called
    // from an action.
    void Stop();
    // Runs the action delayMs from now.
    void Post(int64_t delayMs, Action action);
    // Actions posted and not yet finished.
    int Pending();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_cvWake;
    std::multimap<std::pair<int64_t, uint64_t>, Action> m_lstQueue; // (due, order) -> action
    uint64_t m_nNextOrder = 0;
    int m_nRunning = 0;
    bool m_bStop = false;
    bool m_bStarted = false;
    std::thread m_thread;
};

} // namespace emudev
