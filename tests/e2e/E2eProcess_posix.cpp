/*
 * Runs a program with fork and exec and polls until it has ended or was killed at the time limit.
 * Arguments and paths are prepared before the fork, since allocating memory in the child could
 * deadlock.
 */
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "E2eProcess.h"

namespace e2e {

ProcessRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                      const std::string& stdinPath, const std::string& stdoutPath, const std::string& stderrPath,
                      int limitMs)
{
    ProcessRun run;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);
    const std::string input = stdinPath.empty() ? std::string("/dev/null") : stdinPath;

    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec.
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A setup or exec failure in the child shows up as exit code 127; -1 from a failed start
        // means that fork itself failed.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(workDir.c_str()) != 0)
            _exit(127);
        execv(program.c_str(), pointers.data());
        _exit(127);
    }
    run.nPid = static_cast<unsigned>(pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A signal is reported as 128 plus its number, so SIGSEGV (11) gives 139. After a
            // timeout nExit stays -1.
            if (!run.bTimedOut)
                run.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return run;
        }
        if (done < 0)
            return run;
        // The loop goes on after the kill so that waitpid reaps the child and no zombie stays; the
        // flag prevents a second kill.
        if (!run.bTimedOut && std::chrono::steady_clock::now() > deadline) {
            run.bTimedOut = true;
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool RunningUnderWine()
{
    return false;
}

} // namespace e2e
#endif
