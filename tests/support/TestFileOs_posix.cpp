/*
 * Supplies the file tests' system helpers through POSIX calls. The size limit object lowers the
 * process's soft limit in its constructor and puts the saved value back in its destructor. A child
 * is spawned with its standard output on a pipe, the test waits for a byte as its sign of
 * progress, then kills it. Start and the destructor both go through Kill, so one object holds at
 * most one child.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "TestFileOs.h"

extern char** environ;

namespace testsupport {

bool MakeFifo(const std::string& path)
{
    return ::mkfifo(path.c_str(), 0600) == 0;
}

bool RunsAsAdministrator()
{
    return ::geteuid() == 0;
}

uint32_t UnusedProcessId()
{
    // Process ids lie below pid_max.
    std::ifstream in("/proc/sys/kernel/pid_max");
    uint32_t max = 0;
    in >> max;
    // An unreadable file leaves max at 0, and the largest positive 32-bit id stands in.
    return max > 0 ? max : 0x7FFFFFFFu;
}

uint32_t OwnProcessId()
{
    return static_cast<uint32_t>(::getpid());
}

ScopedFileSizeLimit::ScopedFileSizeLimit(uint64_t bytes)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return;
    m_nOldSoft = limit.rlim_cur;
    ::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the process
    // The hard limit keeps its value, so the destructor can raise the soft one again without
    // special rights.
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    m_bActive = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    if (!m_bActive)
        return;
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(m_nOldSoft);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
}

KillableChild::~KillableChild()
{
    Kill();
}

bool KillableChild::Start(const std::string& program, const std::vector<std::string>& args)
{
    Kill();
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes on descriptor
    // 1 loses the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    m_nPid = pid;
    m_nPipe = fds[0];
    return true;
}

bool KillableChild::WaitForByte()
{
    char byte = 0;
    for (;;) {
        // Gives 0 once the child has ended, because Start closed the parent's own write end.
        const ssize_t n = ::read(m_nPipe, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1;
    }
}

void KillableChild::Kill()
{
    if (m_nPid > 0) {
        ::kill(static_cast<pid_t>(m_nPid), SIGKILL);
        int status = 0;
        while (::waitpid(static_cast<pid_t>(m_nPid), &status, 0) < 0 && errno == EINTR) {
        }
        // Makes a second Kill, such as the destructor's, do nothing.
        m_nPid = -1;
    }
    if (m_nPipe >= 0) {
        ::close(m_nPipe);
        m_nPipe = -1;
    }
}

} // namespace testsupport
