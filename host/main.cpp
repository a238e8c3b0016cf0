// devmgr-host: runs the device-manager plug-in the way its host application
// does, on a scenario of simulated modems, and shows what happens.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "HostApp.h"
#include "HostSignals.h"
#include "HostStdStreams.h"
#include "HostSystem.h"
#include "OutOfMemory.h"
#include "ViewRun.h"

// The package's version, given by the build.
#ifndef DMP_PACKAGE_VERSION
#define DMP_PACKAGE_VERSION "0.0.0"
#endif

namespace {

// The command line read and the run made; what is thrown goes to main.
int RunHost(int argc, char** argv)
{
    const std::vector<std::string> args = platform::ProgramArgumentsUtf8(argc, argv);
    const std::string version = *DMP_PACKAGE_VERSION ? DMP_PACKAGE_VERSION : "0.0.0";
    host::HostOptions options;
    const host::CommandLineResult parsed = host::ParseCommandLine(args, version, options);
    if (!parsed.bRun) {
        if (!parsed.strOut.empty())
            fputs(parsed.strOut.c_str(), stdout);
        if (!parsed.strError.empty()) {
            // Asked for JSON or key-value lines: the error is a record as well.
            const auto given = [&args](const char* shortName, const char* longName) {
                return std::find_if(args.begin() + (args.empty() ? 0 : 1), args.end(), [&](const std::string& a) {
                           return a == shortName || a == longName;
                       }) != args.end();
            };
            const bool keyValue = given("-K", "--key-value");
            host::CPrinter printer(given("-J", "--json") && !keyValue, keyValue);
            printer.Error(parsed.strError);
        }
        return parsed.nExit;
    }
    // A shared installation on Windows runs from the user's own copy of it.
    const host::ViewRun view = host::RunInOwnView(args);
    if (view.kind == host::ViewRun::Kind::Ran)
        return view.nExit;
    if (view.kind == host::ViewRun::Kind::Failed) {
        host::CPrinter printer(options.bJson, options.bKeyValue);
        printer.Error(view.strMessage);
        return host::kExitEnvironment;
    }
    platform::InstallHostSignalHandlers();
    host::CHostApp app(options);
    return app.Run();
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything is opened: a closed standard descriptor would be the
    // log file's, and the timeline (typed PINs included) would go into it.
    const platform::ClosedStreams closed = platform::OpenClosedStandardStreams();
    if (closed.bOutput) {
        fputs("devmgr-host: standard output is closed: the run could not show anything\n", stderr);
        return host::kExitOutputFailed;
    }
    host::WatchMemory();
    int code = host::kExitEnvironment;
    try {
        code = RunHost(argc, argv);
    } catch (const std::bad_alloc&) {
        host::NoteMemoryRanOut();
    } catch (const std::exception& e) {
        fprintf(stderr, "devmgr-host: %s\n", e.what());
        return host::kExitEnvironment;
    }
    // Whatever the run showed, a run that ran out of memory says so, last.
    if (host::MemoryRanOut()) {
        fprintf(stderr, "devmgr-host: %s\n", host::kOutOfMemoryMessage);
        return host::kExitEnvironment;
    }
    return code;
}
