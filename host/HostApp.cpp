// The host's run as a whole: setup, the main loop, shutdown and the summary
// with the exit code.
#include "HostApp.h"

#include <cstdlib>

#include "HostDeviceFile.h"
#include "HostSystem.h"

namespace host {

// Builds the host, takes one run through setup, loop and shutdown, and turns its end into an exit
// code. Run stops at the first setup step that does not return kExitReady; otherwise Summarise
// reads the outcome from fields such as m_bReady and m_iReadyPort once Loop and Shutdown are done.
// The run state is ended last and can still change the code. The constructor relies on m_options
// being declared before m_printer, which is built from it.
CHostApp::CHostApp(HostOptions options) : m_options(std::move(options)), m_printer(m_options.bJson, m_options.bKeyValue)
{
    // Colour and progress in place only on a terminal that shows escape
    // sequences; NO_COLOR turns colour off.
    const char* noColour = getenv("NO_COLOR");
    // A NO_COLOR that is set but empty counts as unset.
    m_printer.SetTerminal(m_terminal.ShowsEscapes(), !(noColour && *noColour));
}

CHostApp::~CHostApp()
{
    // Reached on the normal path and when an exception unwinds Run(): the
    // plug-in is released either way, and nothing is thrown from here.
    try {
        // Run may have called this already, so Shutdown has to bear a second call and a setup that
        // stopped halfway.
        Shutdown();
    } catch (...) {
    }
}

int CHostApp::Run()
{
    int code = Prepare();
    if (code != kExitReady)
        return code;
    code = LoadModules();
    if (code != kExitReady) {
        Shutdown();
        return code;
    }
    code = StartPlugin();
    if (code != kExitReady) {
        Shutdown();
        return code;
    }
    Loop();
    Shutdown();
    code = Summarise();
    std::string error;
    // A failure here replaces only 0 and 1 by 3; a more telling code such as 4 or 130 stands.
    if (!m_runState.End(error)) {
        m_printer.Error(error);
        return code == kExitReady || code == kExitNotReady ? kExitEnvironment : code;
    }
    return code;
}

int CHostApp::Summarise()
{
    nlohmann::json fields = JsonObject({});
    fields["ready"] = m_bReady;
    fields["port"] = m_iReadyPort;
    fields["simLabel"] = m_strSimLabel;
    fields["timedOut"] = m_bTimedOut;
    int code = m_bReady ? kExitReady : kExitNotReady;

    std::string problems;
    const std::string settingsError = m_settings.WriteError();
    const std::string logError = m_log.WriteError();
    if (!settingsError.empty())
        problems += settingsError + "; ";
    if (!logError.empty())
        problems += logError + "; ";

    bool expected = true;
    std::string unmet;
    if (m_pCheck) {
        CScenarioCheck::Outcome outcome;
        outcome.bReady = m_bReady;
        outcome.iPort = m_iReadyPort;
        outcome.strSimLabel = m_strSimLabel;
        if (m_scenario.expect.bHasCurrentInFile)
            outcome.iCurrentInFile = ReadCurrentPortFromFile(LocalDeviceFilePath());
        const std::vector<std::string> found = m_pCheck->Unmet(outcome);
        for (const std::string& item : found)
            unmet += (unmet.empty() ? "" : "; ") + item;
        expected = found.empty();
        fields["expected"] = expected;
        fields["unmet"] = found;
    }
    const std::string text = m_bReady ? "result: ready on port " + std::to_string(m_iReadyPort) +
                                            (m_strSimLabel.empty() ? "" : " (" + m_strSimLabel + ")")
                                      : "result: no device is ready at the end";
    m_printer.Print("summary", text, fields);
    if (m_bHaveScenario)
        m_printer.Print("expectation", expected ? "as the scenario expects" : "NOT as the scenario expects: " + unmet,
                        JsonObject({{"expected", expected}}));
    // The order of these returns is the precedence of the exit codes: failed output, a stop
    // request, write problems, the --check verdict, then readiness. Output is tested after the
    // last Print so that its failure counts too; a closed pipe gets no message.
    if (m_printer.OutputFailed()) {
        if (!m_printer.OutputClosed())
            m_printer.Error("cannot write the output: " + m_printer.OutputError());
        return kExitOutputFailed;
    }
    if (m_nStopExit != 0)
        return m_nStopExit;
    if (!problems.empty()) {
        // Each problem was added with a trailing "; ", which the cut of two characters removes.
        m_printer.Error(problems.substr(0, problems.size() - 2));
        return kExitEnvironment;
    }
    // A scenario that expects no ready device gives 0 here when met, though code holds 1.
    if (m_options.bCheck)
        return expected ? kExitReady : kExitUnexpected;
    return code;
}

} // namespace host
