// dmp-atmodem-pty: a scenario's AT modems on ptys for a Windows program under
// Wine. Each modem the timeline plugs gets a COM port link in the Wine
// prefix's dosdevices folder (comN -> /dev/pts/M, N = first COM number +
// the modem's port), which Wine opens as \\.\COMN; unplugging takes the link
// away. One line on standard output for each step:
//   ready
//   plug COMN PORT PTY
//   unplug COMN PORT
// It serves until its standard input ends (the Windows side closes it or ends).
//
//   dmp-atmodem-pty SCENARIO.json DOSDEVICES FIRST_COM
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: dmp-atmodem-pty SCENARIO.json DOSDEVICES FIRST_COM\n");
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
        emuat::CAtScenarioRunner runner(loaded.scenario, links);
        runner.SetPortHook([&](const std::string& link, bool plugged) {
            const std::string name = fs::path(link).filename().string();
            const size_t colon = name.rfind(':');
            const int port = emuat::PortOfUsbPath(name.substr(0, colon == std::string::npos ? 0 : colon));
            const std::string com = "COM" + std::to_string(firstCom + port);
            std::error_code ec;
            fs::remove(comLink(port), ec);
            if (!plugged) {
                Say("unplug " + com + " " + std::to_string(port));
                return;
            }
            const fs::path pty = fs::read_symlink(fs::path(links) / name, ec);
            if (ec || firstCom + port > 256)
                return;
            fs::create_symlink(pty, comLink(port), ec);
            if (!ec)
                Say("plug " + com + " " + std::to_string(port) + " " + pty.string());
        });
        runner.Start();
        Say("ready");
        char buffer[256];
        while (read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
        }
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
