/*
 * Turns the program's arguments into HostOptions and a verdict: run, print a text and end, or end
 * with an error. CLI11 writes the values straight into the caller's options while it parses, so
 * these may be partly filled when an error comes back. The checks after parsing go in a fixed
 * order and the first that applies returns: clashing output formats, the version, leftover
 * arguments, two scenarios. Hint adds a suggested option for a leftover argument, and bRun turns
 * true only at the very end.
 */
#include "CommandLine.h"

#include <algorithm>

#include <CLI/CLI.hpp>

#include "CommandTable.h"
#include "ConsoleCommand.h"
#include "HostCommand.h"

namespace host {
namespace {

#ifdef _WIN32
// Macros rather than constants, so that they join the neighbouring literals in the help text. Each
// ends in a separator because a file name follows directly.
#define DMP_DEFAULT_DIR "%APPDATA%\\devmgr-host\\"
#define DMP_STATE_DIR "%LOCALAPPDATA%\\devmgr-host\\"
#else
#define DMP_DEFAULT_DIR "~/.config/devmgr-host/"
#define DMP_STATE_DIR "~/.local/state/devmgr-host/"
#endif

// Repeats the kExit constants of HostApp.h in words; a change there has to be made here too.
const char* const kExitCodes = "Exit codes:\n"
                               "  0    a device is ready at the end of the run (with --check: the run ended\n"
                               "       as expected)\n"
                               "  1    no device is ready at the end: none became ready, or the one that\n"
                               "       did was lost (unplugged, rejected, its SIM taken out)\n"
                               "  2    bad command line, scenario or script (nothing is started)\n"
                               "  3    a module, the settings, the log or a directory failed\n"
                               "  4    --check: the run did not end as the scenario expects\n"
                               "  5    the output could not be written (closed pipe, full disk, size limit)\n"
                               "  130  stopped by Ctrl-C (SIGINT)\n"
                               "  143  stopped by SIGTERM or SIGHUP (on Windows: the console was closed)\n";

// The option closest to what was typed, when one is close enough.
std::string Hint(const CLI::App& app, const std::string& typed)
{
    // An option typed as --scirpt=run.txt is compared as --scirpt; without a '=' the whole word is
    // taken.
    std::string word = typed.substr(0, typed.find('='));
    std::string best;
    // Starting at 3 with a strict comparison admits distances up to 2, and the first of equally
    // close names is kept.
    size_t bestDistance = 3;
    for (const CLI::Option* option : app.get_options()) {
        // CLI11 keeps long names without their dashes, so these are put back.
        for (const std::string& name : option->get_lnames()) {
            const size_t distance = emuscenario::EditDistance(word, "--" + name);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = "--" + name;
            }
        }
    }
    return best.empty() ? std::string() : " (did you mean " + best + "?)";
}

} // namespace

CommandLineResult ParseCommandLine(const std::vector<std::string>& args, const std::string& version,
                                   HostOptions& options)
{
    CommandLineResult result;
    CLI::App app("Runs the device-manager plug-in on a scenario of simulated modems and shows what happens.",
                 "devmgr-host");
    app.set_help_flag("-h,--help", "this text");
    // Unknown arguments are collected in remaining() instead of being thrown as an error, which
    // lets the code below add its own hint.
    app.allow_extras(true);
    // Kept apart from options.strScenario so that a plain argument and --scenario given together
    // can be noticed.
    std::string positional;
    bool showVersion = false;
    app.add_option("SCENARIO", positional, "scenario of simulated modems (JSON)");
    app.add_option("--scenario", options.strScenario, "scenario of simulated modems (also the first plain argument)")
        ->type_name("FILE");
    app.add_option("--script", options.strScript, "commands to run, one per line (instead of the scenario's script)")
        ->type_name("FILE");
    app.add_option("--settings", options.strSettings, "settings file (default " DMP_DEFAULT_DIR "settings.ini)")
        ->type_name("FILE");
    app.add_option("--log", options.strLog, "log file (default " DMP_STATE_DIR "host.log)")->type_name("FILE");
    app.add_flag("-v,--verbose", options.bVerbose, "also print the log records (to the error stream)");
    app.add_flag("-J,--json", options.bJson, "one JSON object per line instead of text");
    app.add_flag("-K,--key-value", options.bKeyValue, "each record as \"key : value\" lines, a blank line after it");
    // The range leaves out 0, which in nTimeoutMs stands for no timeout given.
    app.add_option("--timeout", options.nTimeoutMs, "give up after this long (default: the scenario's)")
        ->type_name("MS")
        ->check(CLI::Range(1, 3600000));
    app.add_flag("-i,--interactive", options.bInteractive,
                 "read commands from standard input, not the scenario's script");
    app.add_flag("-q,--quiet", options.bQuiet, "hide the phase notices (0 PHASE_START and 16 PHASE_END)");
    app.add_flag("--keep", options.bKeep,
                 "share the settings and the local device file with other runs (default: a fresh state per run)");
    app.add_flag("--check", options.bCheck, "exit 0 when the outcome is what the scenario expects, 4 when not");
    app.add_flag("-V,--version", showVersion, "print the version and end");
    app.footer(std::string("Without a script the commands are read from standard input:\n") +
               emuscenario::HostCommandHelp() + emuscenario::ConsoleCommandHelp() + kExitCodes);

    // CLI11 takes the arguments without the program's name, last first.
    std::vector<std::string> reversed(args.empty() ? args.end() : args.begin() + 1, args.end());
    // For "devmgr-host --json a.json" this leaves a.json, then --json.
    std::reverse(reversed.begin(), reversed.end());
    try {
        // Help arrives as an exception too; CallForHelp derives from ParseError, so its handler
        // has to stand first.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.strOut = app.help();
        return result;
    } catch (const CLI::ParseError& e) {
        result.nExit = kExitBadInput;
        std::string message = e.what();
        // A number outside the range is reworded; text that is no number is a conversion error and
        // retains CLI11's message.
        if (dynamic_cast<const CLI::ValidationError*>(&e) && message.find("--timeout") != std::string::npos)
            message = "--timeout takes milliseconds (1..3600000)";
        result.strError = message;
        return result;
    }
    if (options.bJson && options.bKeyValue) {
        result.nExit = kExitBadInput;
        result.strError = "--json and --key-value go one at a time";
        return result;
    }
    // Comes before the leftover check, so an unknown argument next to --version goes unreported.
    if (showVersion) {
        result.strOut = "devmgr-host " + version + "\n";
        return result;
    }
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
        result.nExit = kExitBadInput;
        // The first plain argument went to SCENARIO, so one left over without a dash is taken for
        // a second scenario.
        const std::string& extra = extras.front();
        result.strError =
            extra[0] == '-' ? "unknown argument " + extra + Hint(app, extra) + "; devmgr-host --help lists the options"
                            : "unknown argument " + extra + ": one scenario only";
        return result;
    }
    if (!positional.empty()) {
        if (!options.strScenario.empty()) {
            result.nExit = kExitBadInput;
            result.strError = "two scenarios given: " + options.strScenario + " and " + positional;
            return result;
        }
        options.strScenario = positional;
    }
    result.bRun = true;
    return result;
}

} // namespace host
