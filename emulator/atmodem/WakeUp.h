// A wake-up for a thread that waits on descriptors: another thread signals
// it, and the waiting thread's poll returns at once instead of at its limit.
#pragma once

namespace emuat {

class CWakeUp {
public:
    CWakeUp();
    ~CWakeUp();
    CWakeUp(const CWakeUp&) = delete;
    CWakeUp& operator=(const CWakeUp&) = delete;

    // Readable from the first Signal until Drain; -1 when none could be made.
    int Fd() const { return m_hFd; }
    void Signal();
    void Drain();

private:
    int m_hFd = -1;
};

} // namespace emuat
