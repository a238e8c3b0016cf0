/*
 * Takes a snapshot of the process from /proc, the allocator and the platform's handle table, and
 * words it as one line of text. A /proc or heap figure that can't be had is -1 instead of an
 * error, so two snapshots lacking it still compare equal.
 */
#include "ProcessFigures.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "Platform/Handle.h"
#include "PlatformTestHooks.h"

namespace soak {

namespace {

// A "Name:   value ..." line of /proc/self/status, or -1.
long StatusValue(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon is part of the match, so a longer field name that merely begins with this one
        // is passed over.
        if (line.compare(0, name.size() + 1, name + ":") != 0)
            continue;
        std::istringstream fields(line.substr(name.size() + 1));
        long value = -1;
        fields >> value;
        // A failed extraction stores 0 in value, so the stream's state decides.
        return fields ? value : -1;
    }
    return -1;
}

long OpenFds()
{
    std::error_code error;
    std::filesystem::directory_iterator it("/proc/self/fd", error);
    if (error)
        return -1;
    long n = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            return -1;
        ++n;
    }
    // With descriptors 0, 1 and 2 open, the loop counts 4 and the result is 3.
    return n - 1; // the directory's own descriptor, open while it is read
}

} // namespace

ProcessFigures MeasureProcess()
{
    ProcessFigures figures;
    figures.nRssKb = StatusValue("VmRSS");
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
    const struct mallinfo2 heap = mallinfo2();
    // uordblks leaves out blocks the allocator mapped separately; hblkhd adds them, so large
    // allocations count too.
    figures.nHeapKb = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
#endif
    figures.nThreads = StatusValue("Threads");
    figures.nOpenFds = OpenFds();
    figures.nHandles = platform::LiveHandleCountForTest();
    return figures;
}

std::string Describe(const ProcessFigures& f)
{
    std::ostringstream text;
    text << "resident " << f.nRssKb << " KB, heap in use " << f.nHeapKb << " KB, " << f.nOpenFds << " open files, "
         << f.nThreads << " threads, " << f.nHandles << " live handles";
    return text.str();
}

} // namespace soak
