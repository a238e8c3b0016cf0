// devmgr-host: runs the device-manager plug-in the way its host application
// does, on a scenario of simulated modems, and shows what happens.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HostApp.h"
#include "HostSignals.h"
#include "HostSystem.h"

namespace {

#ifdef _WIN32
#define DMP_DEFAULT_DIR "%%APPDATA%%\\devmgr-host\\"
#else
#define DMP_DEFAULT_DIR "~/.config/devmgr-host/"
#endif

void Usage(FILE* out)
{
    fprintf(out,
            "usage: devmgr-host [options] [SCENARIO.json]\n"
            "  --scenario FILE   scenario of simulated modems (also the first plain argument)\n"
            "  --script FILE     commands to run, one per line (instead of the scenario's script)\n"
            "  --settings FILE   settings file (default " DMP_DEFAULT_DIR "settings.ini)\n"
            "  --log FILE        log file (default " DMP_DEFAULT_DIR "host.log)\n"
            "  --verbose         also print the log records (to the error stream)\n"
            "  --json            one JSON object per line instead of text\n"
            "  --timeout MS      give up after this long (default: the scenario's)\n"
            "  --interactive, -i read commands from standard input, not the scenario's script\n"
            "  --check           exit 0 when the outcome is what the scenario expects, 4 when not\n"
            "  --help            this text\n"
            "Without a script the commands are read from standard input:\n%s"
            "Exit codes: 0 a device reached ready, 1 none did, 2 bad command line, scenario or\n"
            "script, 3 a module, the settings, the log or a directory failed, 4 (--check) not as expected,\n"
            "5 the output could not be written, 130 stopped by Ctrl-C, 143 stopped by SIGTERM or SIGHUP.\n",
            simscenario::HostCommandHelp());
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args = platform::ProgramArgumentsUtf8(argc, argv);
    argc = static_cast<int>(args.size());
    host::HostOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                fprintf(stderr, "devmgr-host: %s needs a value\n", arg.c_str());
                return false;
            }
            out = args[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        } else if (arg == "--scenario") {
            if (!value(options.strScenario))
                return host::kExitBadInput;
        } else if (arg == "--script") {
            if (!value(options.strScript))
                return host::kExitBadInput;
        } else if (arg == "--settings") {
            if (!value(options.strSettings))
                return host::kExitBadInput;
        } else if (arg == "--log") {
            if (!value(options.strLog))
                return host::kExitBadInput;
        } else if (arg == "--timeout") {
            std::string text;
            if (!value(text))
                return host::kExitBadInput;
            char* end = nullptr;
            const long ms = strtol(text.c_str(), &end, 10);
            if (!end || *end || ms <= 0 || ms > 3600000) {
                fprintf(stderr, "devmgr-host: --timeout takes milliseconds (1..3600000)\n");
                return host::kExitBadInput;
            }
            options.nTimeoutMs = static_cast<int>(ms);
        } else if (arg == "--verbose") {
            options.bVerbose = true;
        } else if (arg == "--json") {
            options.bJson = true;
        } else if (arg == "--interactive" || arg == "-i") {
            options.bInteractive = true;
        } else if (arg == "--check") {
            options.bCheck = true;
        } else if (!arg.empty() && arg[0] != '-' && options.strScenario.empty()) {
            options.strScenario = arg;
        } else {
            fprintf(stderr, "devmgr-host: unknown argument %s\n", arg.c_str());
            Usage(stderr);
            return host::kExitBadInput;
        }
    }
    platform::InstallHostSignalHandlers();
    try {
        host::CHostApp app(options);
        return app.Run();
    } catch (const std::exception& e) {
        fprintf(stderr, "devmgr-host: %s\n", e.what());
        return host::kExitEnvironment;
    }
}
