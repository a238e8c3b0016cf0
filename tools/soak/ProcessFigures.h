// The figures a soak run compares at its start and end: resident memory,
// open file descriptors, threads, and the live handles of the platform's
// handle table.
#pragma once

#include <cstddef>
#include <string>

namespace soak {

struct ProcessFigures {
    long nRssKb = -1; // -1: not known on this system
    // Bytes the program holds from the allocator (glibc's count), in KB: it
    // grows with a leak or a growing container, not with pages the
    // allocator keeps after a free. -1: not known on this system.
    long nHeapKb = -1;
    long nOpenFds = -1; // -1: not known on this system
    long nThreads = -1; // -1: not known on this system
    size_t nHandles = 0;
};

ProcessFigures MeasureProcess();
std::string Describe(const ProcessFigures& figures);

} // namespace soak
