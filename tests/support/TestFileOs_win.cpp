/*
 * Answers false or does nothing for FIFOs, administrator rights, size limits and child processes,
 * and gives real answers for process ids.
 */
#include <windows.h>

#include "TestFileOs.h"

namespace testsupport {

bool MakeFifo(const std::string&)
{
    return false;
}

bool RunsAsAdministrator()
{
    return false;
}

uint32_t UnusedProcessId()
{
    return 0xFFFFFFF1u; // process ids are multiples of 4
}

uint32_t OwnProcessId()
{
    return ::GetCurrentProcessId();
}

// m_bActive keeps its initial false, so Active() tells the test that no limit holds.
ScopedFileSizeLimit::ScopedFileSizeLimit(uint64_t) {}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {}

KillableChild::~KillableChild() {}

bool KillableChild::Start(const std::string&, const std::vector<std::string>&)
{
    return false;
}

bool KillableChild::WaitForByte()
{
    return false;
}

void KillableChild::Kill() {}

} // namespace testsupport
