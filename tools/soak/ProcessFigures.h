// The figures a soak run compares at its start and end: resident memory,
// open file descriptors, threads, and the live handles of the platform's
// handle table.
#pragma once

#include <cstddef>
#include <string>

namespace soak {

struct ProcessFigures {
    long nRssKb = -1;   // -1: not known on this system
    long nOpenFds = -1; // -1: not known on this system
    long nThreads = -1; // -1: not known on this system
    size_t nHandles = 0;
};

ProcessFigures MeasureProcess();
std::string Describe(const ProcessFigures& figures);

} // namespace soak
