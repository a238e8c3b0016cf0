// Standard streams that are pipes: a reader that goes away (`| head`) is a
// normal end, input without line ends (`< /dev/zero`) ends the input, and
// commands from a pipe are held to the scenario's time limit. POSIX only.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "E2eInstall.h"

using namespace e2e;

namespace {

// The host with standard input and output on the descriptors given and its
// error stream in err.txt.
class CPipedHost {
public:
    CPipedHost(const CInstall& install, const std::vector<std::string>& extra, int in, int out)
    {
        std::vector<std::string> args{install.Dir() + kHostFile, "--settings", install.Settings(), "--log",
                                      install.Log()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        const std::string errPath = install.Dir() + "err.txt";
        m_nPid = fork();
        if (m_nPid == 0) {
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
                _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }

    ~CPipedHost()
    {
        if (m_nPid > 0 && !m_bEnded) {
            kill(m_nPid, SIGKILL);
            Wait(0);
        }
    }

    // The exit code, -1 after a signal, -2 when it runs on past limitMs.
    int Wait(int limitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            int status = 0;
            if (waitpid(m_nPid, &status, limitMs > 0 ? WNOHANG : 0) == m_nPid) {
                m_bEnded = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -2;
            usleep(10000);
        }
    }

private:
    pid_t m_nPid = -1;
    bool m_bEnded = false;
};

struct CPipe {
    CPipe() { EXPECT_EQ(pipe2(hEnds, O_CLOEXEC), 0); } // the host holds only what it is given
    ~CPipe()
    {
        for (int& fd : hEnds)
            Close(fd);
    }
    static void Close(int& fd)
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    int hEnds[2] = {-1, -1}; // read, write
};

// Reads from fd until a line end has come (bounded).
std::string ReadLine(int fd)
{
    std::string text;
    char c = 0;
    pollfd wait{fd, POLLIN, 0};
    while (text.find('\n') == std::string::npos && poll(&wait, 1, 30000) > 0 && read(fd, &c, 1) == 1)
        text.push_back(c);
    return text;
}

} // namespace

// `devmgr-host ... | head -1`: the host ends with the documented code for an
// output that cannot be written (5), and says nothing about it.
TEST(PipeEnds, ClosedReaderIsAQuietEnd)
{
    CInstall install;
    CPipe output;
    const int in = open("/dev/null", O_RDONLY);
    CPipedHost host(install, {ExampleScenario("pin")}, in, output.hEnds[1]);
    close(in);
    CPipe::Close(output.hEnds[1]);
    EXPECT_NE(ReadLine(output.hEnds[0]).find("plug-in"), std::string::npos);
    CPipe::Close(output.hEnds[0]);
    EXPECT_EQ(host.Wait(60000), 5);
    EXPECT_EQ(install.Read("err.txt"), "");
}

// `devmgr-host -i ... < /dev/zero`: one endless line, refused; the input ends
// there and the run with it, at once.
TEST(PipeEnds, EndlessLineEndsTheInput)
{
    CInstall install;
    const int in = open("/dev/zero", O_RDONLY);
    const int out = open((install.Dir() + "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CPipedHost host(install, {"-i", ExampleScenario("pin")}, in, out);
    close(in);
    close(out);
    EXPECT_EQ(host.Wait(20000), 1) << install.Read("out.txt");
    const std::string text = install.Read("out.txt");
    EXPECT_NE(text.find("line too long (more than 200 characters): refused"), std::string::npos) << text;
    EXPECT_NE(text.find("result: no device is ready at the end"), std::string::npos) << text;
}

// `... | devmgr-host -i scenario`: a pipe that stays open is no person at the
// keyboard: the scenario's time limit holds.
TEST(PipeEnds, CommandsFromAPipeKeepTheTimeLimit)
{
    CInstall install;
    install.Write("slow.json", R"({"modems": [{"deviceId": "A1010", "port": 5, "simReadyAfterMs": -1}],
                                   "timeline": [{"plug": 5}], "timeoutMs": 1000})");
    CPipe input;
    const int out = open((install.Dir() + "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CPipedHost host(install, {"-i", install.Dir() + "slow.json"}, input.hEnds[0], out);
    close(out);
    CPipe::Close(input.hEnds[0]);
    ASSERT_EQ(write(input.hEnds[1], "status\n", 7), 7);
    // The write end stays open: only the time limit ends the run.
    EXPECT_EQ(host.Wait(30000), 1) << install.Read("out.txt");
    const std::string text = install.Read("out.txt");
    EXPECT_NE(text.find("the scenario did not end within 1000 ms"), std::string::npos) << text;
}

#endif
