// Soak run of the plug-in: many cycles of plugging and unplugging modems,
// PIN operations, device switches, off-line and event storms, in virtual
// time. Prints the process's figures (resident memory, open files, threads,
// live handles) at the start and at the end; the last line is the verdict.
//
//   dmp_soak [--cycles N] [--warmup N] [--allowance-kb N] [--heap-allowance-kb N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "FakeDetectDev.h"
#include "FastClock.h"
#include "ProcessFigures.h"
#include "SoakRig.h"

namespace {

struct Options {
    long nCycles = 100000;
    // Cycles before the start figures: the allocator's arenas, the caches and
    // the lazily made objects are there by then.
    long nWarmup = 200;
    // Resident memory may differ by this much (the allocator keeps freed
    // pages at its discretion); every other figure must be equal.
    long nAllowanceKb = 1024;
    // The bytes held from the allocator may differ by this much only: what
    // the plug-in keeps grows them, the allocator's own pages do not.
    long nHeapAllowanceKb = 64;
};

bool ParseLong(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return text[0] != '\0' && end && *end == '\0' && value >= 0;
}

bool Parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        long* target = nullptr;
        if (std::strcmp(argv[i], "--cycles") == 0)
            target = &options.nCycles;
        else if (std::strcmp(argv[i], "--warmup") == 0)
            target = &options.nWarmup;
        else if (std::strcmp(argv[i], "--allowance-kb") == 0)
            target = &options.nAllowanceKb;
        else if (std::strcmp(argv[i], "--heap-allowance-kb") == 0)
            target = &options.nHeapAllowanceKb;
        if (!target || i + 1 >= argc || !ParseLong(argv[++i], *target)) {
            std::fprintf(stderr, "usage: %s [--cycles N] [--warmup N] [--allowance-kb N] [--heap-allowance-kb N]\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

void Print(const char* when, const soak::ProcessFigures& figures)
{
    std::printf("%-8s %s\n", when, soak::Describe(figures).c_str());
    std::fflush(stdout);
}

const char* const kCatalogue = "<plixadoc><devicegroup><devices>"
                               "<item productid=\"ACME K300\" name=\"Acme K300\"/>"
                               "<item productid=\"QUUX Q7\" name=\"Quux Q7 Mini\"/>"
                               "</devices></devicegroup></plixadoc>";

int Run(const Options& options)
{
    soak::FastClock clock;
    testsupport::FakeInstallDir dir;
    dir.WriteFile("config/PluginsConfig.xml", kCatalogue);
    dir.WriteFile("userdata/.keep", "");
    dir.WriteFile("RunInfo.ini", "[customize]\r\noperator=Op One\r\nsub=Sub One\r\n");

    long failed = 0;
    soak::ProcessFigures start;
    soak::ProcessFigures end;
    long events = 0;
    long prompts = 0;
    long records = 0;
    const auto began = std::chrono::steady_clock::now();
    {
        soak::SoakRig rig;
        for (long i = 0; i < options.nWarmup; ++i)
            failed += rig.Cycle(i) ? 0 : 1;
        rig.Settle();
        start = soak::MeasureProcess();
        Print("start", start);
        const long step = options.nCycles >= 10 ? options.nCycles / 10 : 1;
        for (long i = 0; i < options.nCycles; ++i) {
            if (!rig.Cycle(options.nWarmup + i) && ++failed <= 5)
                std::printf("cycle %ld: no device became ready, or the plug-in did not come to rest\n",
                            options.nWarmup + i);
            if ((i + 1) % step == 0 && i + 1 < options.nCycles) {
                char label[32];
                std::snprintf(label, sizeof label, "%ld", i + 1);
                Print(label, soak::MeasureProcess());
            }
        }
        rig.Settle();
        end = soak::MeasureProcess();
        Print("end", end);
        events = rig.Events();
        prompts = rig.PinPrompts();
        records = rig.LogRecords();
        rig.Release();
        Print("released", soak::MeasureProcess());
    }
    const long seconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count());

    const long rss = end.nRssKb - start.nRssKb;
    const long heap = end.nHeapKb - start.nHeapKb;
    const bool same = end.nOpenFds == start.nOpenFds && end.nThreads == start.nThreads &&
                      end.nHandles == start.nHandles && rss <= options.nAllowanceKb && heap <= options.nHeapAllowanceKb;
    std::printf("%ld cycles (after %ld warm-up cycles): %ld events to the subscriber, %ld PIN prompts, %ld log "
                "records\n",
                options.nCycles, options.nWarmup, events, prompts, records);
    std::printf("soak: %s %ld cycles in %ld s: resident %+ld KB (allowance %ld KB), heap in use %+ld KB (allowance "
                "%ld KB), open files %+ld, threads %+ld, live handles %+ld, %ld cycles without a ready device\n",
                same && failed == 0 ? "PASS" : "FAIL", options.nCycles, seconds, rss, options.nAllowanceKb, heap,
                options.nHeapAllowanceKb, end.nOpenFds - start.nOpenFds, end.nThreads - start.nThreads,
                static_cast<long>(end.nHandles) - static_cast<long>(start.nHandles), failed);
    return same && failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, options))
        return 2;
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::printf("soak: FAIL %s\n", e.what());
        return 1;
    }
}
