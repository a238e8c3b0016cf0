#include "WakeUp.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace emuat {

CWakeUp::CWakeUp() : m_hFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CWakeUp::~CWakeUp()
{
    if (m_hFd >= 0)
        close(m_hFd);
}

void CWakeUp::Signal()
{
    const uint64_t one = 1;
    if (m_hFd >= 0 && write(m_hFd, &one, sizeof(one)) < 0) {
        // The counter is already signalled (or full): the waiter wakes anyway.
    }
}

void CWakeUp::Drain()
{
    uint64_t count = 0;
    if (m_hFd >= 0 && read(m_hFd, &count, sizeof(count)) < 0) {
        // Nothing was signalled.
    }
}

} // namespace emuat
