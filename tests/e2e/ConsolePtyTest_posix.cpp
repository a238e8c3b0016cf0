// The console on a terminal, driven through a pseudo-terminal as a person
// would type: the prompt, history, letter case, event lines printed above
// the line being typed, Ctrl-C and quitting while a device comes up.
// POSIX only (and only where the build has the line editor).
#ifndef _WIN32
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "E2eInstall.h"

using namespace e2e;

namespace {

constexpr const char* kPrompt = "devmgr> ";

// The host on the slave side of a pseudo-terminal.
class CPtyHost {
public:
    CPtyHost(const CInstall& install, const std::string& scenario) : CPtyHost(install, {"--interactive", scenario}) {}

    CPtyHost(const CInstall& install, const std::vector<std::string>& extra)
    {
        m_hMaster = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_hMaster < 0 || grantpt(m_hMaster) != 0 || unlockpt(m_hMaster) != 0)
            return;
        const std::string slave = ptsname(m_hMaster);
        // The console's history goes into the test's own state directory.
        const std::string state = install.Dir() + "state";
        std::vector<std::string> args{install.Dir() + kHostFile, "--settings", install.Settings(), "--log",
                                      install.Log()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        m_nPid = fork();
        if (m_nPid == 0) {
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            setsid();
            const int fd = open(slave.c_str(), O_RDWR); // becomes the controlling terminal
            if (fd < 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
                _exit(127);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }

    ~CPtyHost()
    {
        if (m_nPid > 0 && !m_bEnded) {
            kill(m_nPid, SIGKILL);
            int status = 0;
            waitpid(m_nPid, &status, 0);
        }
        if (m_hMaster >= 0)
            close(m_hMaster);
    }

    bool Started() const { return m_hMaster >= 0 && m_nPid > 0; }

    void Type(const std::string& keys) { ASSERT_EQ(write(m_hMaster, keys.data(), keys.size()), (ssize_t)keys.size()); }

    // Reads until the output holds text after position from (bounded).
    bool WaitFor(const std::string& text, size_t from = 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_strOut.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !ReadSome(100))
                return m_strOut.find(text, from) != std::string::npos;
        }
        return true;
    }

    // Waits for the host to end; its exit code, -1 when it was killed by a signal.
    int Wait()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            ReadSome(20);
            int status = 0;
            if (waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
                m_bEnded = true;
                while (ReadSome(20)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -2;
        }
    }

    const std::string& Out() const { return m_strOut; }

private:
    bool ReadSome(int timeoutMs)
    {
        pollfd fd{m_hMaster, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0)
            return !m_bEnded;
        char buffer[4096];
        const ssize_t n = read(m_hMaster, buffer, sizeof(buffer));
        if (n <= 0)
            return false;
        m_strOut.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int m_hMaster = -1;
    pid_t m_nPid = -1;
    bool m_bEnded = false;
    std::string m_strOut;
};

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

class ConsolePty : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef DMP_E2E_LINE_EDITOR
        GTEST_SKIP() << "this build has no line editor (libedit)";
#endif
    }
};

TEST_F(ConsolePty, PromptHistoryAndAnyLetterCase)
{
    CInstall install;
    CPtyHost host(install, ExampleScenario("one-modem"));
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.WaitFor("device ready: port 5")) << host.Out();
    ASSERT_TRUE(host.WaitFor(kPrompt)) << host.Out();
    host.Type("STATUS\r");
    ASSERT_TRUE(host.WaitFor("status: ready, port 5")) << host.Out();
    host.Type("\x1b[A\r"); // the line before, from the history
    const size_t first = host.Out().find("status: ready, port 5");
    ASSERT_TRUE(host.WaitFor("status: ready, port 5", first + 1)) << host.Out();
    host.Type("quit\r");
    EXPECT_EQ(host.Wait(), 0) << host.Out();
    // The command lines the host printed (in bold on a terminal).
    EXPECT_EQ(Count(host.Out(), "] \x1b[1m> STATUS"), 2u) << host.Out();
}

// The prompt comes once, after a command's output, and no line of the
// timeline is printed onto it: every line after a prompt first clears it.
TEST_F(ConsolePty, OnePromptAfterEachCommand)
{
    CInstall install;
    CPtyHost host(install, ExampleScenario("one-modem"));
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.WaitFor("device ready: port 5")) << host.Out();
    ASSERT_TRUE(host.WaitFor(kPrompt)) << host.Out();
    const size_t from = host.Out().size();
    host.Type("status\r");
    ASSERT_TRUE(host.WaitFor("status: ready, port 5", from)) << host.Out();
    ASSERT_TRUE(host.WaitFor(kPrompt, host.Out().find("status: ready, port 5", from))) << host.Out();
    host.Type("quit\r");
    EXPECT_EQ(host.Wait(), 0) << host.Out();
    const std::string& out = host.Out();
    // Between the typed line and its answer: the command, no prompt.
    const size_t typed = out.find("status\r\n", from);
    ASSERT_NE(typed, std::string::npos) << out;
    const size_t answer = out.find("status: ready, port 5", typed);
    EXPECT_EQ(out.substr(typed, answer - typed).find(kPrompt), std::string::npos) << out;
    for (size_t at = out.find(kPrompt); at != std::string::npos; at = out.find(kPrompt, at + 1)) {
        const std::string after = out.substr(at + strlen(kPrompt), 2);
        EXPECT_NE(after, "[ ") << "a timeline line on the prompt line at " << at << ":\n" << out;
    }
}

// The history of one run is there in the next (in the state directory),
// without the lines that hold a code.
TEST_F(ConsolePty, HistoryIsKeptFromOneRunToTheNext)
{
    CInstall install;
    {
        CPtyHost host(install, ExampleScenario("one-modem"));
        ASSERT_TRUE(host.Started());
        ASSERT_TRUE(host.WaitFor("device ready: port 5")) << host.Out();
        ASSERT_TRUE(host.WaitFor(kPrompt)) << host.Out();
        host.Type("list\r");
        ASSERT_TRUE(host.WaitFor("] \x1b[1m> list")) << host.Out();
        host.Type("pin 1234\r");
        ASSERT_TRUE(host.WaitFor("] \x1b[1m> pin")) << host.Out();
        host.Type("quit\r");
        EXPECT_EQ(host.Wait(), 0) << host.Out();
    }
    const std::string saved = install.Read("state/devmgr-host/history");
    EXPECT_NE(saved.find("list"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("1234"), std::string::npos) << saved;
    CPtyHost host(install, ExampleScenario("one-modem"));
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.WaitFor("device ready: port 5")) << host.Out();
    ASSERT_TRUE(host.WaitFor(kPrompt)) << host.Out();
    host.Type("\x1b[A\x1b[A\r"); // quit, then list: the code line is not there
    ASSERT_TRUE(host.WaitFor("] \x1b[1m> list")) << host.Out();
    host.Type("quit\r");
    EXPECT_EQ(host.Wait(), 0) << host.Out();
}

// Tab completes a command, a port of the device list, a wait target and
// on/off; where several fit and agree no further, Tab lists them.
TEST_F(ConsolePty, TabCompletesCommandsAndArguments)
{
    CInstall install;
    CPtyHost host(install, ExampleScenario("one-modem"));
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.WaitFor("device ready: port 5")) << host.Out();
    ASSERT_TRUE(host.WaitFor(kPrompt)) << host.Out();
    const struct {
        std::string strKeys;
        const char* pszRuns; // the command line the host then runs
    } cases[] = {
        {"sta\t\r", "> status"},
        {"use \t\r", "> use 5"},
        {"offline of\t\r", "> offline off"},
        {"wait re\t\r", "> wait ready"},
        // Tab on a line at the limit (200) adds nothing and refuses nothing.
        {"list" + std::string(196, ' ') + "\t\r", "> list"},
    };
    for (const auto& c : cases) {
        const size_t from = host.Out().size();
        host.Type(c.strKeys);
        EXPECT_TRUE(host.WaitFor(std::string("] \x1b[1m") + c.pszRuns, from))
            << c.strKeys.size() << host.Out().substr(from);
    }
    const size_t from = host.Out().size();
    host.Type("wait p\t");
    EXPECT_TRUE(host.WaitFor("pin  puk", from)) << host.Out().substr(from);
    host.Type("\x15quit\r");
    EXPECT_EQ(host.Wait(), 0) << host.Out();
}

// Lines printed while the user types go above the typed text, which stays
// on the prompt line and is still there to finish.
TEST_F(ConsolePty, EventLinesKeepTheLineBeingTyped)
{
    CInstall install;
    install.Write("late.json",
                  R"({"modems": [{"deviceId": "A1010", "port": 5}], "timeline": [{"after": 600, "plug": 5}]})");
    CPtyHost host(install, install.Dir() + "late.json");
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.WaitFor(kPrompt)) << host.Out();
    host.Type("sta");
    ASSERT_TRUE(host.WaitFor("device ready: port 5")) << host.Out();
    const size_t ready = host.Out().find("device ready: port 5");
    ASSERT_TRUE(host.WaitFor(std::string(kPrompt) + "sta", ready)) << host.Out();
    host.Type("tus\r");
    ASSERT_TRUE(host.WaitFor("status: ready, port 5", ready)) << host.Out();
    host.Type("quit\r");
    EXPECT_EQ(host.Wait(), 0) << host.Out();
}

TEST_F(ConsolePty, CtrlCStopsInOrder)
{
    CInstall install;
    CPtyHost host(install, ExampleScenario("one-modem"));
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.WaitFor("device ready: port 5")) << host.Out();
    host.Type("\x03");
    EXPECT_EQ(host.Wait(), 130) << host.Out();
    EXPECT_NE(host.Out().find("interrupted: stopping"), std::string::npos) << host.Out();
    EXPECT_NE(host.Out().find("result: ready on port 5"), std::string::npos) << host.Out();
    EXPECT_NE(install.Read("home/host.log").find("Leave ~CDeviceMgrImpl"), std::string::npos);
}

TEST_F(ConsolePty, QuitWhileADeviceComesUpSaysItIsStopping)
{
    CInstall install;
    install.Write("slow.json", R"({"modems": [{"deviceId": "A1010", "port": 5, "simReadyAfterMs": 20000}],
                                   "timeline": [{"plug": 5}]})");
    CPtyHost host(install, install.Dir() + "slow.json");
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.WaitFor("PHASE_START")) << host.Out();
    host.Type("quit\r");
    EXPECT_EQ(host.Wait(), 1) << host.Out();
    EXPECT_NE(host.Out().find("stopping while a device is being brought up"), std::string::npos) << host.Out();
}

// Lines of any length: keys past 200 characters are dropped and the line is
// refused whole, a megabyte pasted included; the console goes on.
TEST_F(ConsolePty, LongLinesAreRefusedWholeAndTheConsoleGoesOn)
{
    CInstall install;
    CPtyHost host(install, ExampleScenario("one-modem"));
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.WaitFor("device ready: port 5")) << host.Out();
    ASSERT_TRUE(host.WaitFor(kPrompt)) << host.Out();
    // Each line is followed by a status command: what comes before its
    // answer is the line's own outcome.
    struct Case {
        std::string line;
        bool refused;
    };
    const std::string list = "list";
    const std::string status = "status";
    const Case cases[] = {
        {list + std::string(200 - list.size(), ' '), false}, // 200 characters: the limit
        {list + std::string(201 - list.size(), ' '), true},
        {std::string(6000, 'a'), true},
        {status + std::string(1024 * 1024, ' '), true}, // the part that fits is a command
        {std::string(1024 * 1024, 'x'), true},
    };
    for (const Case& c : cases) {
        const size_t from = host.Out().size();
        host.Type(c.line + "\r");
        host.Type("status\r");
        ASSERT_TRUE(host.WaitFor("status: ready, port 5", from)) << c.line.size();
        const size_t answer = host.Out().find("status: ready, port 5", from);
        const std::string before = host.Out().substr(from, answer - from);
        EXPECT_EQ(before.find("line too long (more than 200 characters): refused") != std::string::npos, c.refused)
            << c.line.size() << ": " << before.substr(0, 400);
        EXPECT_EQ(before.find("devices: ") != std::string::npos, !c.refused) << c.line.size();
        // What the editor showed is the 200 characters it kept, not the line.
        EXPECT_LT(before.size(), 2000u) << c.line.size();
    }
    host.Type("quit\r");
    EXPECT_EQ(host.Wait(), 0) << host.Out().substr(0, 2000);
}

// Ctrl-D on an empty line ends the input at once, after lines as before the
// first; within a line it is an editing key.
TEST_F(ConsolePty, CtrlDOnAnEmptyLineEndsTheRun)
{
    CInstall install;
    CPtyHost host(install, ExampleScenario("one-modem"));
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.WaitFor("device ready: port 5")) << host.Out();
    ASSERT_TRUE(host.WaitFor(kPrompt)) << host.Out();
    host.Type("status\r");
    ASSERT_TRUE(host.WaitFor("status: ready, port 5")) << host.Out();
    const size_t first = host.Out().find("status: ready, port 5");
    host.Type("statxus\x02\x02\x02\x04\r"); // in a line Ctrl-D deletes the key under the cursor
    ASSERT_TRUE(host.WaitFor("status: ready, port 5", first + 1)) << host.Out();
    ASSERT_TRUE(host.WaitFor(kPrompt, host.Out().rfind("status: ready, port 5"))) << host.Out();
    host.Type("\x04");
    EXPECT_EQ(host.Wait(), 0) << host.Out();
    EXPECT_EQ(host.Out().find("^D"), std::string::npos) << host.Out();
    EXPECT_NE(host.Out().find("result: ready on port 5"), std::string::npos) << host.Out();
}

// A script run on a terminal: colour, and one progress line rewritten in
// place (each update goes back to the start of the line, none ends it).
TEST(ConsoleTerminal, ColourAndProgressInPlace)
{
    CInstall install;
    // The SIM never gets ready: the wait sees progress ticks at 2 s and 4 s
    // and gives up at 6 s.
    install.Write("slow.json", R"({"modems": [{"deviceId": "A1010", "port": 5, "simReadyAfterMs": -1}],
                                   "timeline": [{"plug": 5}], "script": ["wait ready 6000", "quit"]})");
    CPtyHost host(install, std::vector<std::string>{install.Dir() + "slow.json"});
    ASSERT_TRUE(host.Started());
    EXPECT_EQ(host.Wait(), 1) << host.Out();
    const std::string& out = host.Out();
    EXPECT_NE(out.find("\x1b[31mgave up waiting for ready"), std::string::npos) << out;
    const size_t first = out.find("waiting for the SIM (2 s)");
    const size_t second = out.find("waiting for the SIM (4 s)");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    const std::string between = out.substr(first, second - first);
    EXPECT_EQ(between.find('\n'), std::string::npos) << out; // no new line between the two
    EXPECT_NE(between.find("\r\x1b[K"), std::string::npos) << out;
}

#endif
