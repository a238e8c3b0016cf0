// The host stops in order when it is asked to (SIGINT, SIGTERM) or when its
// output cannot be written (a closed pipe, a full device, the file-size
// limit): the plug-in is released, the result line is printed where the
// output still works, and the exit code says why. POSIX only: the signals
// and the resource limit have no Windows counterpart to drive.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <ostream>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "E2eInstall.h"
#include "TextSearch.h"

using namespace e2e;

namespace {

using testsupport::Contains;

enum class Output { File, ClosedPipe, FullDevice };

struct StopCase {
    const char* pszName;
    Output output;
    long nFileSizeLimit; // bytes, 0: none
    int nSignal;         // sent once the plug-in is loaded, 0: none
    int nExpectedExit;
    const char* pszError; // on the error stream, empty: none expected
    // The signal goes once the output shows this; the scenario run (a file
    // of the installation, null: the example with one modem).
    const char* pszSignalAfter = "loaded from";
    const char* pszScenarioFile = nullptr;
};

// The case's name where GoogleTest shows the parameter.
void PrintTo(const StopCase& value, std::ostream* os)
{
    *os << value.pszName;
}

struct Stopped {
    bool bExited = false; // ended by exit(), not by a signal
    int nExit = -1;
    int nSignal = 0;
};

// Runs the interactive host in the installation with standard input held
// open (the host waits for commands), its output as the case says.
Stopped RunUntilStopped(const CInstall& install, const StopCase& c)
{
    int input[2];
    int output[2] = {-1, -1};
    if (pipe(input) != 0 || (c.output == Output::ClosedPipe && pipe(output) != 0))
        return {};
    const std::string host = install.Dir() + kHostFile;
    const std::string outPath = c.output == Output::FullDevice ? "/dev/full" : install.Dir() + "out.txt";
    const std::string errPath = install.Dir() + "err.txt";
    const std::string scenario = c.pszScenarioFile ? install.Dir() + c.pszScenarioFile : ExampleScenario("one-modem");
    std::vector<std::string> args{host,    "--settings", install.Settings(), "--log", install.Log(), "--interactive",
                                  scenario};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        const int out =
            c.output == Output::ClosedPipe ? output[1] : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (c.nFileSizeLimit > 0) {
            struct rlimit limit {};
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(c.nFileSizeLimit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (out < 0 || err < 0 || dup2(input[0], 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        close(input[1]);
        if (output[0] >= 0)
            close(output[0]);
        execv(host.c_str(), argv.data());
        _exit(127);
    }
    close(input[0]);
    if (output[0] >= 0) {
        close(output[0]); // nobody reads: every write meets a closed pipe
        close(output[1]);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunLimitMs);
    bool signalled = c.nSignal == 0;
    Stopped result;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.bExited = WIFEXITED(status);
            result.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            result.nSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            break;
        }
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        // The signal goes once the host is running the scenario.
        if (!signalled && Contains(install.Read("out.txt"), c.pszSignalAfter)) {
            kill(pid, c.nSignal);
            signalled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(input[1]);
    return result;
}

} // namespace

class HostStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(HostStop, IsOrderlyWithItsExitCode)
{
    const StopCase& c = GetParam();
    CInstall install;
    const Stopped stopped = RunUntilStopped(install, c);
    const std::string out = install.Read("out.txt");
    const std::string err = install.Read("err.txt");
    ASSERT_TRUE(stopped.bExited) << "ended by signal " << stopped.nSignal << "\n" << out << err;
    EXPECT_EQ(stopped.nExit, c.nExpectedExit) << out << err;
    if (*c.pszError) {
        EXPECT_TRUE(Contains(err, c.pszError)) << err;
    } else {
        EXPECT_FALSE(Contains(err, "cannot write the output")) << err;
    }
    if (c.nFileSizeLimit == 0) {
        // The device manager was destroyed: the plug-in was released.
        EXPECT_TRUE(Contains(install.Read("home/host.log"), "Leave ~CDeviceMgrImpl")) << install.Read("home/host.log");
    }
    if (c.output == Output::File && c.nFileSizeLimit == 0) {
        EXPECT_TRUE(Contains(out, "result: ")) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostStop,
    ::testing::Values(StopCase{"Interrupt", Output::File, 0, SIGINT, 130, ""},
                      StopCase{"Terminate", Output::File, 0, SIGTERM, 143, ""},
                      StopCase{"HangUp", Output::File, 0, SIGHUP, 143, ""},
                      // A reader that goes away is a normal end: the code, no message.
                      StopCase{"ClosedPipe", Output::ClosedPipe, 0, 0, 5, ""},
                      StopCase{"FullDevice", Output::FullDevice, 0, 0, 5,
                               "cannot write the output: No space left on device"},
                      StopCase{"FileSizeLimit", Output::File, 300, 0, 5, "cannot write the output: File too large"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.pszName); });

namespace {

// A modem whose SIM is not ready for ten minutes: once its code state is
// known (notice 14) the completion waits for the SIM, and the device is
// still being brought up whenever the run is stopped.
constexpr const char* kSlowSimFile = "slow-sim.json";
constexpr const char* kSlowSimScenario = R"({
  "name": "slow-sim",
  "atModem": true,
  "modemManager": true,
  "modems": [{"deviceId": "A1010", "port": 5, "simReadyAfterMs": 600000}],
  "timeline": [{"after": 100, "plug": 5}],
  "script": ["wait list 20000", "wait ready 60000"],
  "timeoutMs": 60000
})";
constexpr const char* kNotReady = "result: no device is ready at the end";

class HostStopWhileBringingUp : public ::testing::TestWithParam<StopCase> {};

} // namespace

TEST_P(HostStopWhileBringingUp, EndsWithTheResultAndItsExitCode)
{
    const StopCase& c = GetParam();
    CInstall install;
    install.Write(kSlowSimFile, kSlowSimScenario);
    const Stopped stopped = RunUntilStopped(install, c);
    const std::string out = install.Read("out.txt");
    const std::string err = install.Read("err.txt");
    ASSERT_TRUE(stopped.bExited) << "ended by signal " << stopped.nSignal << "\n" << out << err;
    EXPECT_EQ(stopped.nExit, c.nExpectedExit) << out << err;
    EXPECT_TRUE(Contains(out, "notice 14")) << out;
    EXPECT_TRUE(Contains(out, kNotReady)) << out;
    EXPECT_TRUE(Contains(install.Read("home/host.log"), "Leave ~CDeviceMgrImpl!")) << install.Read("home/host.log");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostStopWhileBringingUp,
    ::testing::Values(StopCase{"Interrupt", Output::File, 0, SIGINT, 130, "", "notice 14", kSlowSimFile},
                      StopCase{"Terminate", Output::File, 0, SIGTERM, 143, "", "notice 14", kSlowSimFile}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.pszName); });

TEST(HostStopWhileBringingUp, QuitEndsTheRunWithoutAReadyDevice)
{
    CInstall install;
    install.Write(kSlowSimFile, kSlowSimScenario);
    install.Write("quit.txt", "wait quiet 20000\nquit\n");
    const RunResult run = install.Run({"--script", install.Dir() + "quit.txt", install.Dir() + kSlowSimFile});
    EXPECT_EQ(run.nExit, 1) << run.strOut << run.strErr;
    EXPECT_TRUE(Contains(run.strOut, "stopping while a device is being brought up")) << run.strOut;
    EXPECT_TRUE(Contains(run.strOut, kNotReady)) << run.strOut;
    EXPECT_TRUE(Contains(install.Read("home/host.log"), "Leave ~CDeviceMgrImpl!"));
}

TEST(HostStopWhileBringingUp, TimeLimitEndsTheRunWithoutAReadyDevice)
{
    CInstall install;
    install.Write(kSlowSimFile, kSlowSimScenario);
    const RunResult run = install.Run({"--timeout", "1000", install.Dir() + kSlowSimFile});
    EXPECT_EQ(run.nExit, 1) << run.strOut << run.strErr;
    EXPECT_TRUE(Contains(run.strOut, "the scenario did not end within 1000 ms")) << run.strOut;
    EXPECT_TRUE(Contains(run.strOut, kNotReady)) << run.strOut;
    EXPECT_TRUE(Contains(install.Read("home/host.log"), "Leave ~CDeviceMgrImpl!"));
}

#endif
