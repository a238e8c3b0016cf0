// The host started with a standard descriptor closed (`>&-`, `2>&-`, `<&-`):
// no file it opens takes the descriptor's place, so the log never receives
// the timeline or a typed PIN; without standard output the run cannot show
// anything and exits 5 at once. POSIX only: Windows has no closed
// descriptors to start a program with.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <ostream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "E2eInstall.h"
#include "TextSearch.h"

using namespace e2e;

namespace {

using testsupport::Contains;

struct ClosedCase {
    const char* pszName;
    int nClosed; // the descriptor the host starts without
    const char* pszScenario;
    bool bInteractive;
    int nExpectedExit;
    const char* pszOut; // in standard output, empty: nothing expected
    const char* pszErr; // in standard error, empty: nothing expected
};

void PrintTo(const ClosedCase& value, std::ostream* os)
{
    *os << value.pszName;
}

// Runs the host with one descriptor closed and the others on files; its
// exit code, -1 when it did not exit.
int RunWithClosed(const CInstall& install, const ClosedCase& c)
{
    const std::string host = install.Dir() + kHostFile;
    std::vector<std::string> args{host, "--settings", install.Settings(), "--log", install.Log()};
    if (c.bInteractive)
        args.push_back("--interactive");
    args.push_back(ExampleScenario(c.pszScenario));
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    const std::string outPath = install.Dir() + "out.txt";
    const std::string errPath = install.Dir() + "err.txt";
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        close(in);
        close(out);
        close(err);
        close(c.nClosed);
        execv(host.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

class ClosedStream : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedStream, NothingGoesIntoTheLog)
{
    const ClosedCase& c = GetParam();
    CInstall install;
    const int exit = RunWithClosed(install, c);
    const std::string out = install.Read("out.txt");
    const std::string err = install.Read("err.txt");
    const std::string log = install.Read("home/host.log");
    EXPECT_EQ(exit, c.nExpectedExit) << out << err;
    if (*c.pszOut) {
        EXPECT_TRUE(Contains(out, c.pszOut)) << out;
    }
    if (*c.pszErr) {
        EXPECT_TRUE(Contains(err, c.pszErr)) << err;
    }
    // The log holds the plug-in's records only: no timeline, no PIN.
    for (const char* text : {"2468", "1111", "result:", "] > "})
        EXPECT_FALSE(Contains(log, text)) << text << " in the log:\n" << log;
}

// The PIN scenario types a wrong PIN (1111) and the right one (2468).
INSTANTIATE_TEST_SUITE_P(
    Host, ClosedStream,
    ::testing::Values(ClosedCase{"Output", 1, "pin", false, 5, "", "standard output is closed"},
                      ClosedCase{"Error", 2, "pin", false, 0, "] > pin 2468", ""},
                      // No input at all: the commands end at once, as from the null device.
                      ClosedCase{"Input", 0, "one-modem", true, 1, "result: no device is ready at the end", ""}),
    [](const ::testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.pszName); });

#endif
