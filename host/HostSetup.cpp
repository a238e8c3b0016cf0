// The host's setup and shutdown: the scenario and script read, the
// installation, settings and log prepared, the modules loaded and the
// plug-in started, and all of it released at the end.
#include "HostApp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "DetectDevExports.h"
#include "EscapeBytes.h"
#include "HostConsole.h"
#include "HostDeviceFile.h"
#include "HostSystem.h"
#include "InputReader.h"
#include "KeepLoaded.h"
#include "Platform/ExePath.h"
#include "Platform/TextConv.h"
#include "ScenarioLoader.h"
#include "SharedInstallation.h"

namespace host {
namespace fs = std::filesystem;

namespace {

// Each setup step returns kExitReady, or prints its own error and returns an exit code, and
// Prepare stops at the first step that fails. The steps hand results on through members: the
// scenario and script lines decide where commands come from, and the executable's directory gives
// the paths of the userdata and both modules. LoadModules needs that directory, and StartPlugin
// needs the plug-in object that LoadModules created. Once started, the plug-in's notices and
// callbacks go into the record queue for the main loop. Shutdown stops the simulation, unregisters
// the callbacks, releases the plug-in and gives the modules away, in that order.
constexpr const char* kPluginFile = dmp::kPluginFileName;
constexpr const char* kDetectFile = dmp::kDetectDevFileName;
constexpr char kSep = platform::kPathSeparatorA;

using dmp::CreatePluginFn;
using emuscenario::EscapeInvalidUtf8;
using emuscenario::IsWellFormedUtf8;

// With no settings root known, the directory falls back to one under the current working
// directory, so the result is never a path starting at the file system's root by accident.
std::string DefaultConfigDir()
{
    const std::string root = platform::UserSettingsRoot();
    return (root.empty() ? std::string(".") : root) + kSep + "devmgr-host";
}

// The log is state, not a setting: it lives with the user's other state.
std::string DefaultStateDir()
{
    const std::string root = platform::UserStateRoot();
    return (root.empty() ? std::string(".") : root) + kSep + "devmgr-host";
}

} // namespace

// m_strExeDir already ends in a separator, so none is added before "userdata": "/opt/app/" gives
// "/opt/app/userdata/localdeviceinfo.xml". The path is only meaningful after FindExeDirectory has
// succeeded.
std::string CHostApp::LocalDeviceFilePath() const
{
    return m_strExeDir + "userdata" + kSep + "localdeviceinfo.xml";
}

// The order matters. ChooseCommandSource needs both possible scripts read, PrepareInstallation
// needs the executable's directory, and OpenSettingsAndLog may ask m_runState for its settings
// path, which must have begun by then. The remembered device is written last, because beginning
// the run sets the existing device file aside and would take a file written earlier with it.
int CHostApp::Prepare()
{
    // The scenario and the script: refused before anything starts.
    if (const int code = LoadScenario(); code != kExitReady)
        return code;
    if (const int code = LoadScript(); code != kExitReady)
        return code;
    ChooseCommandSource();
    if (const int code = FindExeDirectory(); code != kExitReady)
        return code;
    std::string userdataWarning;
    if (const int code = PrepareInstallation(userdataWarning); code != kExitReady)
        return code;
    if (const int code = OpenSettingsAndLog(); code != kExitReady)
        return code;
    // Held back until the settings and the log are open, so a run that fails there prints its
    // error without this warning.
    if (!userdataWarning.empty())
        m_printer.Print("warning", userdataWarning);
    return WriteRememberedDevice();
}

// Running without a scenario is no error: m_bHaveScenario then stays unset, and later steps skip
// what only a scenario needs.
int CHostApp::LoadScenario()
{
    if (m_options.strScenario.empty())
        return kExitReady;
    emuscenario::LoadResult result = emuscenario::LoadScenarioFile(m_options.strScenario);
    if (!result.bOk) {
        m_printer.Error("scenario refused: " + result.strError);
        return kExitBadInput;
    }
    m_scenario = std::move(result.scenario);
    m_bHaveScenario = true;
    // Taken from m_scenario, since result.scenario has just been moved from. It is a copy, so a
    // script file or interactive mode can replace the lines to run and leave the scenario as
    // loaded.
    m_lstScript = m_scenario.lstScript;
    return kExitReady;
}

int CHostApp::LoadScript()
{
    if (m_options.strScript.empty())
        return kExitReady;
    // Only a regular file: a directory opens on some systems and reads as
    // nothing, which would fall back to the keyboard unasked.
    std::error_code ec;
    const fs::path scriptPath = fs::u8path(m_options.strScript);
    // A path that does not exist passes this test on purpose: opening it fails just below, and
    // errno then gives the reason.
    if (fs::exists(scriptPath, ec) && !fs::is_regular_file(scriptPath, ec)) {
        m_printer.Error("cannot read the script " + m_options.strScript + ": not a regular file");
        return kExitBadInput;
    }
    std::ifstream in(scriptPath);
    if (!in) {
        m_printer.Error("cannot open the script " + m_options.strScript + ": " + strerror(errno));
        return kExitBadInput;
    }
    // A script file replaces the scenario's own commands; it is not added to them.
    m_lstScript.clear();
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        ConsoleCommand command;
        std::string error;
        const bool tooLong = line.size() > kMaxCommandLength;
        // The length is tested first, so an overlong line is never given to the parser and gets
        // its own message.
        if (tooLong || !ParseConsoleCommand(line, command, error)) {
            m_printer.Error(m_options.strScript + ":" + std::to_string(number) + ": " +
                            (tooLong ? std::string("command is too long") : error));
            return kExitBadInput;
        }
        if (command.base.verb != emuscenario::CommandVerb::Empty || command.control != ControlAction::None)
            m_lstScript.push_back(line);
    }
    // getline stops in the same way at the end of the file and on a read error. Without this test
    // a script cut short by an error would run as if it were whole.
    if (in.bad()) {
        m_printer.Error("cannot read the script " + m_options.strScript + ": " + strerror(errno));
        return kExitBadInput;
    }
    // An empty list would make ChooseCommandSource turn to interactive input, which nobody asked
    // for.
    if (m_lstScript.empty()) {
        m_printer.Error("the script " + m_options.strScript + " has no commands");
        return kExitBadInput;
    }
    return kExitReady;
}

// Interactive mode follows from having no lines to run, whether the option dropped them or neither
// source gave any. So the list must be cleared before m_bInteractive is derived from it.
void CHostApp::ChooseCommandSource()
{
    if (m_options.bInteractive)
        m_lstScript.clear();
    m_bInteractive = m_lstScript.empty();
    // The second argument is true only when the commands to run are the scenario's own, not those
    // of a script file or of interactive input.
    if (m_bHaveScenario)
        m_pCheck = std::make_unique<CScenarioCheck>(m_scenario, m_options.strScript.empty() && !m_bInteractive);
}

int CHostApp::FindExeDirectory()
{
    // Where the executable lives: the plug-in and its files are there.
    const std::string exe = platform::WideToUtf8(platform::GetExecutableFileName(4096));
#ifdef _WIN32
    const size_t slash = exe.find_last_of("\\/");
#else
    const size_t slash = exe.find_last_of('/');
#endif
    if (exe.empty() || slash == std::string::npos) {
        // The plug-in names its files (DetectDev, RunInfo.ini, the XML
        // files) by wide paths converted from UTF-8: a directory named in
        // another encoding leaves it without them.
        const std::string bytes = platform::ExecutablePathBytes();
        const size_t end = bytes.find_last_of('/');
        if (end != std::string::npos && !IsWellFormedUtf8(bytes)) {
            m_printer.Error("the installation directory " + EscapeInvalidUtf8(bytes.substr(0, end + 1)) +
                            " has a name that is not UTF-8; move it to a directory whose name is");
            return kExitEnvironment;
        }
        m_printer.Error("cannot find the directory of the host executable");
        return kExitEnvironment;
    }
    // The separator is kept, and other paths rely on it: in "/opt/app/host" the last slash is at
    // index 8, so nine characters remain, "/opt/app/".
    m_strExeDir = exe.substr(0, slash + 1);
    return kExitReady;
}

// Having nowhere to remember the device choice is only a warning, returned for Prepare to print,
// and userdata is then cleared before the run begins. A failed placement stops the run, and so
// does a userdata directory that exists but cannot be written, unless the user's own place was
// unavailable.
int CHostApp::PrepareInstallation(std::string& warning)
{
    // The installation's userdata/ keeps the local device file, or, in a
    // shared installation, the user's own directory in its place.
    std::string error;
    std::string userdata = m_strExeDir + "userdata";
    const UserdataPlace place = PlaceUserdata(m_strExeDir);
    if (place.kind == UserdataPlace::Kind::Failed) {
        m_printer.Error(place.strMessage);
        return kExitEnvironment;
    }
    std::error_code ec;
    // The user's own directory cannot be used, so the installation's userdata serves if it is
    // writable; if not, the run goes on without one.
    if (place.kind == UserdataPlace::Kind::Unavailable) {
        if (!DirectoryWritable(userdata, error)) {
            warning = place.strMessage + ": the device choice will not be remembered";
            userdata.clear();
        } else {
            warning = place.strMessage + ": this run uses " + userdata + " and leaves it as it was";
        }
    } else if (!fs::is_directory(fs::u8path(userdata), ec)) {
        warning = "no " + userdata + " directory: the device choice will not be remembered";
        userdata.clear();
    } else if (!DirectoryWritable(userdata, error)) {
        m_printer.Error("the installation directory " + userdata + " is not writable: " + error);
        return kExitEnvironment;
    }
    // A fresh run: the local device file set aside, settings of its own.
    if (!m_runState.Begin(userdata, m_options.bKeep, error)) {
        m_printer.Error(error);
        return kExitEnvironment;
    }
    return kExitReady;
}

int CHostApp::OpenSettingsAndLog()
{
    std::string error;
    // Settings and log in the user's directory.
    const std::string configDir = DefaultConfigDir();
    // A path given in the options wins. Otherwise a keeping run uses the user's lasting
    // settings.ini, and any other run uses the file of its run state, so the user's settings are
    // not touched.
    const std::string settingsPath = !m_options.strSettings.empty() ? m_options.strSettings
                                     : m_options.bKeep              ? configDir + kSep + "settings.ini"
                                                                    : m_runState.SettingsPath();
    // Writability is tested only after a successful load, and a failure ends the run here rather
    // than at the first setting the plug-in stores.
    if (!m_settings.Load(settingsPath, error) || !m_settings.CheckWritable(error)) {
        m_printer.Error(error);
        return kExitEnvironment;
    }
    const std::string logPath = m_options.strLog.empty() ? DefaultStateDir() + kSep + "host.log" : m_options.strLog;
    if (!m_log.Open(logPath, error)) {
        m_printer.Error(error);
        return kExitEnvironment;
    }
    m_log.SetEcho(m_options.bVerbose);
    return kExitReady;
}

// Port 0 means that the scenario remembers no device, and no file is written. Otherwise every
// modem is listed and the one on the remembered port is marked: with modems on ports 3 and 5 and
// port 5 remembered, the items hold 0 and 1.
int CHostApp::WriteRememberedDevice()
{
    if (!m_bHaveScenario || m_scenario.iRememberedPort == 0)
        return kExitReady;
    std::vector<std::pair<int, std::string>> devices;
    for (const emuscenario::ModemConfig& modem : m_scenario.lstModems)
        devices.emplace_back(modem.iPort, modem.strDeviceId);
    std::string error;
    if (!WriteLocalDeviceFile(LocalDeviceFilePath(), devices, m_scenario.iRememberedPort, error)) {
        m_printer.Error(error);
        return kExitEnvironment;
    }
    return kExitReady;
}

int CHostApp::LoadModules()
{
    // The detection module first: the scenario must be chosen before the
    // device manager asks for the detection object.
    const std::string detectPath = m_strExeDir + kDetectFile;
    std::error_code ec;
    // Existence is tested apart from loading, so a missing file is not reported as a loader error.
    if (!fs::exists(fs::u8path(detectPath), ec)) {
        m_printer.Error("cannot find " + std::string(kDetectFile) + " in " + m_strExeDir);
        return kExitEnvironment;
    }
    if (!m_detectModule.Load(platform::Utf8ToWide(detectPath))) {
        m_printer.Error("cannot load " + detectPath + ": " + m_detectModule.LoadError());
        return kExitEnvironment;
    }
    // Without a scenario this entry is not looked up, so a detection module that lacks it is
    // accepted. With one, a missing entry is a fault of the environment, while a refused scenario
    // is bad input.
    if (m_bHaveScenario) {
        auto configure = reinterpret_cast<DetectDevEmuConfigureFn>(m_detectModule.GetSymbol(DETECTDEV_EMU_CONFIGURE));
        if (!configure) {
            m_printer.Error(detectPath + " is not the simulated detection module: it cannot run a scenario");
            return kExitEnvironment;
        }
        // Zeroed so that the message below is a valid, empty string if the module writes no text.
        char error[1024] = {0};
        const int result = configure(m_options.strScenario.c_str(), error, sizeof(error));
        if (result != 0) {
            m_printer.Error(std::string("scenario refused by ") + kDetectFile + ": " + error);
            return kExitBadInput;
        }
    }

    const std::string pluginPath = m_strExeDir + kPluginFile;
    if (!fs::exists(fs::u8path(pluginPath), ec)) {
        m_printer.Error("cannot find " + std::string(kPluginFile) + " in " + m_strExeDir);
        return kExitEnvironment;
    }
    if (!m_pluginModule.Load(platform::Utf8ToWide(pluginPath))) {
        m_printer.Error("cannot load " + pluginPath + ": " + m_pluginModule.LoadError());
        return kExitEnvironment;
    }
    auto create = reinterpret_cast<CreatePluginFn>(m_pluginModule.GetSymbol(dmp::kCreatePluginExport));
    if (!create) {
        m_printer.Error(pluginPath + " does not export " + std::string(dmp::kCreatePluginExport));
        return kExitEnvironment;
    }
    // The plug-in object is held from here until Shutdown calls Release on it.
    m_pPlugin = create();
    if (!m_pPlugin) {
        m_printer.Error("CreatePlugin of " + pluginPath + " gave no plug-in");
        return kExitEnvironment;
    }
    return kExitReady;
}

// The services, the notify handler and the subscriber all exist before the plug-in receives its
// host object, so nothing it reports from then on lacks a receiver.
int CHostApp::StartPlugin()
{
    m_pSettingService = std::make_unique<CSystemSettingService>(m_settings);
    m_pHost = std::make_unique<CPluginHost>(m_log, m_notify, *m_pSettingService);
    m_pHost->SetPlugin(m_pPlugin);
    // The handler only queues a record; state changes and printing happen later, when the main
    // loop passes the record to Handle. It captures this, so the application object must outlive
    // the calls.
    m_notify.SetHandler([this](const std::string& target, int code) {
        HostRecord record;
        record.kind = HostRecord::Kind::Notify;
        record.nCode = code;
        record.strText = target;
        m_queue.Push(std::move(record));
    });
    m_pSubscriber = std::make_unique<CHostSubscriber>(m_queue, m_bHaveScenario ? m_scenario.bAcceptRestart : true);

    m_pPlugin->SetHost(m_pHost.get());
    IBaseInterface* first = nullptr;
    IBaseInterface* second = nullptr;
    if (!m_pPlugin->GetInterface(dmp::kInterfaceDeviceMgr, &first) || !first) {
        m_printer.Error("the plug-in gave no device manager (interface 1)");
        return kExitEnvironment;
    }
    if (!m_pPlugin->GetInterface(dmp::kInterfaceMultiDeviceMgr, &second) || !second) {
        m_printer.Error("the plug-in gave no multi-device manager (interface 2)");
        return kExitEnvironment;
    }
    // GetInterface hands out base pointers, so the cast checks that each object really is the
    // expected manager; one of another type becomes null and is refused.
    m_pDeviceMgr = dynamic_cast<IDeviceMgr*>(first);
    m_pMultiDeviceMgr = dynamic_cast<IMultiDeviceMgr*>(second);
    if (!m_pDeviceMgr || !m_pMultiDeviceMgr) {
        m_printer.Error("the plug-in's interfaces 1 and 2 are not a device manager and a multi-device manager");
        return kExitEnvironment;
    }
    // Registered before Init, so that callbacks made during Init already reach the subscriber.
    m_pDeviceMgr->RegisterInitCallback(m_pSubscriber.get());
    m_pDeviceMgr->RegisterDeviceCallback(m_pSubscriber.get());
    m_pMultiDeviceMgr->RegisterMultiDeviceCallback(m_pSubscriber.get());
    // Set only after all three registrations. A start that failed earlier leaves it false, and
    // Shutdown then unregisters nothing.
    m_bSubscribed = true;
    m_pMultiDeviceMgr->Init();

    nlohmann::json fields = JsonObject({});
    // The name may be null, and a string must not be built from a null pointer.
    fields["plugin"] = m_pPlugin->GetPluginName() ? m_pPlugin->GetPluginName() : "";
    fields["version"] = m_pPlugin->GetPluginVersion();
    fields["directory"] = m_strExeDir;
    m_printer.Print("start",
                    "plug-in " + fields["plugin"].get<std::string>() + " version " +
                        std::to_string(m_pPlugin->GetPluginVersion()) + " loaded from " + m_strExeDir,
                    fields);
    if (m_bHaveScenario) {
        nlohmann::json info = JsonObject({});
        info["scenario"] = m_scenario.strName;
        info["file"] = m_options.strScenario;
        info["modems"] = m_scenario.lstModems.size();
        m_printer.Print("scenario",
                        "scenario " + (m_scenario.strName.empty() ? m_options.strScenario : m_scenario.strName) +
                            (m_scenario.strDescription.empty() ? "" : ": " + m_scenario.strDescription),
                        info);
        // The simulation starts last, when the callbacks are in place and the start lines are
        // printed, so its first events are neither missed nor shown ahead of them.
        auto start = reinterpret_cast<DetectDevEmuStartFn>(m_detectModule.GetSymbol(DETECTDEV_EMU_START));
        if (!start || start() != 0) {
            m_printer.Error("the simulated detection module did not start the scenario");
            return kExitEnvironment;
        }
    }
    return kExitReady;
}

// Each block tests how far the setup got, so a start that stopped part way can be taken down too.
// The simulation is stopped first, before the receivers of its events are removed.
void CHostApp::Shutdown()
{
    if (m_detectModule) {
        auto stop = reinterpret_cast<DetectDevEmuStopFn>(m_detectModule.GetSymbol(DETECTDEV_EMU_STOP));
        if (stop)
            stop();
    }
    if (m_bSubscribed) {
        // Done before Release, while the manager pointers are still valid, and in the reverse
        // order of registration.
        m_pMultiDeviceMgr->UnRegisterMultiDeviceCallback(m_pSubscriber.get());
        m_pDeviceMgr->UnRegisterDeviceCallback(m_pSubscriber.get());
        m_pDeviceMgr->UnRegisterInitCallback(m_pSubscriber.get());
        m_bSubscribed = false;
    }
    // The managers came from the plug-in, so their pointers are cleared together with it and not
    // released on their own.
    if (m_pPlugin) {
        m_pPlugin->Release();
        m_pPlugin = nullptr;
        m_pDeviceMgr = nullptr;
        m_pMultiDeviceMgr = nullptr;
    }
    KeepLoadedUntilExit(std::move(m_pluginModule));
    KeepLoadedUntilExit(std::move(m_detectModule));
}

} // namespace host
