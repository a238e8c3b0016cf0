// dmp-atmodem-pty: a scenario's AT modems on ptys for a Windows program under
// Wine. Each modem the timeline plugs gets a COM port link in the Wine
// prefix's dosdevices folder (comN -> /dev/pts/M, N = first COM number +
// the modem's port), which Wine opens as \\.\COMN; unplugging takes the link
// away; a modem that restarts is told as an unplug and a plug. One line on
// standard output for each step:
//   ready
//   plug COMN PORT PTY
//   unplug COMN PORT
//   pending N          (timeline steps not yet run, whenever that changes)
// It serves until its standard input ends, or with WHILE_FILE while that
// file is there (at most 10 minutes: a test that died leaves it behind).
// Wine hands a Unix child a file as a standard handle, not a pipe.
//
//   dmp-atmodem-pty SCENARIO.json DOSDEVICES FIRST_COM [WHILE_FILE]
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "AtScenarioRunner.h"
#include "ScenarioLoader.h"

namespace {

namespace fs = std::filesystem;

std::mutex g_outputMutex;

void Say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    fprintf(stdout, "%s\n", line.c_str());
    fflush(stdout);
}

void WaitForEndOfInput()
{
    for (;;) {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        return;
    }
}

void WaitWhileFile(const std::string& path)
{
    for (int i = 0; i < 10 * 60 * 20; ++i) {
        std::error_code ec;
        if (!fs::exists(path, ec))
            return;
        usleep(50 * 1000);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: dmp-atmodem-pty SCENARIO.json DOSDEVICES FIRST_COM [WHILE_FILE]\n");
        return 2;
    }
    const std::string dosDevices = argv[2];
    const int firstCom = atoi(argv[3]);
    if (firstCom < 1 || firstCom > 255) {
        fprintf(stderr, "dmp-atmodem-pty: FIRST_COM must be 1 to 255\n");
        return 2;
    }
    emuscenario::LoadResult loaded = emuscenario::LoadScenarioFile(argv[1]);
    if (!loaded.bOk) {
        fprintf(stderr, "dmp-atmodem-pty: %s\n", loaded.strError.c_str());
        return 1;
    }
    const std::string unsupported = emuat::AtUnsupported(loaded.scenario);
    if (!unsupported.empty()) {
        fprintf(stderr, "dmp-atmodem-pty: %s\n", unsupported.c_str());
        return 1;
    }
    char pattern[] = "/tmp/dmp-atmodem-pty.XXXXXX";
    if (!mkdtemp(pattern)) {
        fprintf(stderr, "dmp-atmodem-pty: cannot make a port directory\n");
        return 1;
    }
    const std::string links = pattern;
    const auto comLink = [&](int port) { return fs::path(dosDevices) / ("com" + std::to_string(firstCom + port)); };
    {
        // The COM links follow the modems' own links: a modem that restarts
        // (+CFUN=1,1) goes away and comes back on a new pty, and is told as an
        // unplug and a plug, as a USB modem that restarts is seen again.
        std::mutex stateMutex;
        std::map<int, std::string> plugged; // port -> its link's name, as the timeline left it
        std::map<int, std::string> linked;  // port -> the pty its COM link leads to
        const auto sync = [&](int port) {
            std::lock_guard<std::mutex> lock(stateMutex);
            std::string target;
            std::error_code ec;
            const auto it = plugged.find(port);
            if (it != plugged.end()) {
                const fs::path pty = fs::read_symlink(fs::path(links) / it->second, ec);
                if (!ec)
                    target = pty.string();
            }
            const std::string now = linked.count(port) ? linked[port] : std::string();
            if (target == now)
                return;
            const std::string com = "COM" + std::to_string(firstCom + port);
            fs::remove(comLink(port), ec);
            linked.erase(port);
            if (!now.empty())
                Say("unplug " + com + " " + std::to_string(port));
            if (target.empty() || firstCom + port > 256)
                return;
            fs::create_symlink(target, comLink(port), ec);
            if (ec)
                return;
            linked[port] = target;
            Say("plug " + com + " " + std::to_string(port) + " " + target);
        };
        emuat::CAtScenarioRunner runner(loaded.scenario, links);
        runner.SetPortHook([&](const std::string& link, bool isPlugged) {
            const std::string name = fs::path(link).filename().string();
            const size_t colon = name.rfind(':');
            const int port = emuat::PortOfUsbPath(name.substr(0, colon == std::string::npos ? 0 : colon));
            {
                std::lock_guard<std::mutex> lock(stateMutex);
                if (isPlugged)
                    plugged[port] = name;
                else
                    plugged.erase(port);
            }
            sync(port);
        });
        runner.Start();
        Say("ready");
        std::atomic<bool> done{false};
        std::thread reporter([&] {
            int last = -1;
            while (!done) {
                for (const auto& modem : loaded.scenario.lstModems)
                    sync(modem.iPort);
                const int pending = runner.Pending();
                if (pending != last)
                    Say("pending " + std::to_string(pending));
                last = pending;
                usleep(20 * 1000);
            }
        });
        if (argc == 5)
            WaitWhileFile(argv[4]);
        else
            WaitForEndOfInput();
        done = true;
        reporter.join();
        runner.Stop();

        for (const auto& modem : loaded.scenario.lstModems) {
            std::error_code ec;
            fs::remove(comLink(modem.iPort), ec);
        }
    }
    std::error_code ec;
    fs::remove_all(links, ec);
    return 0;
}
