// Two runs from one installation at the same time: the second is refused
// while the first holds the installation, and the user's local device file
// comes back whole. The first run waits for its commands on a FIFO, so the
// second starts while it is certainly under way. POSIX only (FIFOs).
#ifndef _WIN32
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "E2eInstall.h"
#include "E2eProcess.h"
#include "TextSearch.h"

using namespace e2e;

namespace {

using testsupport::Contains;

// Waits (bounded) until the installation's file holds text.
bool WaitForText(const CInstall& install, const std::string& file, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunLimitMs);
    while (!Contains(install.Read(file), text)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

TEST(HostRuns, ASecondRunAtOnceIsRefusedAndTheUsersFileKept)
{
    CInstall install;
    const std::string original = "<?xml version=\"1.0\"?><devices><item port=\"9\">1</item></devices>\n";
    install.Write("userdata/localdeviceinfo.xml", original);
    const std::string fifo = install.Dir() + "commands.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string host = install.Dir() + kHostFile;

    ProcessRun first;
    std::thread firstThread([&]() {
        first = RunProgram(host,
                           {"--settings", install.Settings(), "--log", install.Log(), "--interactive", "--timeout",
                            "60000", ExampleScenario("one-modem")},
                           install.Dir(), fifo, install.Dir() + "first-out.txt", install.Dir() + "first-err.txt",
                           kRunLimitMs);
    });
    // Blocks until the first run has opened its end: it then waits for commands.
    const int commands = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(commands, 0);
    const bool underWay = WaitForText(install, "first-out.txt", "device ready: port 5");
    EXPECT_TRUE(underWay) << install.Read("first-out.txt") << install.Read("first-err.txt");
    EXPECT_EQ(install.Read("userdata/.localdeviceinfo.xml.devmgr-host-saved"), original);

    if (underWay) {
        for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--keep"}}) {
            std::vector<std::string> args{"--log", install.Dir() + "second.log"};
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back(ExampleScenario("one-modem"));
            const ProcessRun second =
                RunProgram(host, args, install.Dir(), std::string(), install.Dir() + "second-out.txt",
                           install.Dir() + "second-err.txt", kRunLimitMs);
            const std::string err = install.Read("second-err.txt");
            EXPECT_EQ(second.nExit, 3) << install.Read("second-out.txt") << err;
            EXPECT_TRUE(Contains(err, "another devmgr-host run is using this installation")) << err;
            // The first run's files are as it left them.
            EXPECT_EQ(install.Read("userdata/.localdeviceinfo.xml.devmgr-host-saved"), original);
        }
    }

    const std::string quit = "quit\n";
    EXPECT_EQ(write(commands, quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
    close(commands);
    firstThread.join();
    EXPECT_EQ(first.nExit, 0) << install.Read("first-out.txt") << install.Read("first-err.txt");
    EXPECT_EQ(install.Read("userdata/localdeviceinfo.xml"), original);
    EXPECT_FALSE(install.Exists("userdata/.localdeviceinfo.xml.devmgr-host-saved"));

    // The hold ends with the run: the next one starts.
    const RunResult next = install.Run({ExampleScenario("one-modem")});
    EXPECT_EQ(next.nExit, 0) << next.strOut << next.strErr;
    EXPECT_EQ(install.Read("userdata/localdeviceinfo.xml"), original);
}

#endif
