// The main function of devmgr-host-allocfail, the host built with
// AllocFailure.cpp (its own main is compiled as HostMain): it arms an
// allocation failure from its environment and runs the host. The
// DMP_ALLOC_FAIL_AT-th allocation counted from the start of main fails
// (what static initialisers allocate before main is not the run's). At exit the
// number of allocations counted and failed goes into the file named by
// DMP_ALLOC_REPORT ("counted failed"), so that the sweep knows when a run
// no longer reached its failure.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "AllocFailure.h"

namespace {

class CArmedForLife {
public:
    CArmedForLife()
    {
        const char* at = getenv("DMP_ALLOC_FAIL_AT");
        const char* report = getenv("DMP_ALLOC_REPORT");
        if (report)
            snprintf(m_szReport, sizeof(m_szReport), "%s", report);
        if (!report && !at)
            return;
        // Without a number nothing fails, but the allocations are counted.
        testsupport::AllocFaultPlan plan;
        plan.nFailAt = at && *at ? strtoull(at, nullptr, 10) : UINT64_MAX;
        plan.bCountPugi = false;                                          // the plug-in's XML memory: its own sweep's
        m_pFault = std::make_unique<testsupport::ScopedAllocFault>(plan); // not counted: armed once made
    }

    ~CArmedForLife()
    {
        if (!m_pFault)
            return;
        m_pFault->Disarm();
        if (!*m_szReport)
            return;
        // fopen takes its memory from malloc: nothing is counted now anyway.
        if (FILE* f = fopen(m_szReport, "w")) {
            fprintf(f, "%llu %llu\n", static_cast<unsigned long long>(m_pFault->Counted()),
                    static_cast<unsigned long long>(m_pFault->Failed()));
            fclose(f);
        }
    }

private:
    std::unique_ptr<testsupport::ScopedAllocFault> m_pFault;
    char m_szReport[4096] = {0};
};

} // namespace

int HostMain(int argc, char** argv);

int main(int argc, char** argv)
{
    // Destroyed after main has returned or exit() was called: every
    // allocation of the run has been counted by then.
    static CArmedForLife armed;
    return HostMain(argc, argv);
}
