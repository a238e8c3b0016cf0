// The operating-system facts that the file tests need beyond TestOs.h:
// FIFOs, the process's file size limit, process ids and a child process that
// can be killed. One definition per OS (TestFileOs_posix.cpp,
// TestFileOs_win.cpp); where an OS has no such thing the calls answer false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Makes a FIFO at path; false where the system has none.
bool MakeFifo(const std::string& path);

// True when the process runs with the rights of the system's administrator
// (root), to whom read-only folders are writable.
bool RunsAsAdministrator();

// A process id that no process has now or can be given.
uint32_t UnusedProcessId();
uint32_t OwnProcessId();

// Limits the size of the files the process writes while it lives (writes
// beyond fail as on a full disk); false from Active() where it cannot.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(uint64_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    bool Active() const { return m_bActive; }

private:
    bool m_bActive = false;
    uint64_t m_nOldSoft = 0;
};

// A child process whose standard output is a pipe to the test, killed
// without warning (SIGKILL) when asked or when the object goes.
class KillableChild {
public:
    KillableChild() = default;
    ~KillableChild();
    KillableChild(const KillableChild&) = delete;
    KillableChild& operator=(const KillableChild&) = delete;

    // Starts program with the arguments; false when it cannot be started.
    bool Start(const std::string& program, const std::vector<std::string>& args);
    // Waits until the child writes one byte; false when it ends first.
    bool WaitForByte();
    // Kills the child and collects it.
    void Kill();

private:
    long m_nPid = -1;
    int m_nPipe = -1;
};

} // namespace testsupport
