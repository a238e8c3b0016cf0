#include "MmDaemon.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace emumm {
namespace {

namespace fs = std::filesystem;

// How long the bus, the polkit stand-in and the daemon may take to take
// their names: a daemon started again with many others probing on the
// machine has taken over 10 s.
constexpr int kStartLimitMs = 30000;
// How long End waits after its first signal before it resorts to SIGKILL.
constexpr int kStopLimitMs = 5000;

// An event with another action jumps to the end label and gets neither mark.
const char kRules[] = "ACTION!=\"add|change|move|bind\", GOTO=\"mm_test_end\"\n"
                      "KERNEL==\"*\", ENV{ID_MM_CANDIDATE}=\"1\"\n"
                      "KERNEL==\"*\", ENV{ID_MM_DEVICE_PROCESS}=\"1\"\n"
                      "LABEL=\"mm_test_end\"\n";

// A polkit authority that answers every check with "authorised".
const char kPolkit[] = R"PY(import sys
from gi.repository import Gio, GLib
XML = """<node><interface name="org.freedesktop.PolicyKit1.Authority">
<method name="CheckAuthorization"><arg type="(sa{sv})" direction="in"/><arg type="s" direction="in"/>
<arg type="a{ss}" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
<arg type="(bba{ss})" direction="out"/></method>
<method name="CancelCheckAuthorization"><arg type="s" direction="in"/></method>
<property name="BackendName" type="s" access="read"/><property name="BackendVersion" type="s" access="read"/>
<property name="BackendFeatures" type="u" access="read"/><signal name="Changed"/></interface></node>"""
node = Gio.DBusNodeInfo.new_for_xml(XML)
def call(conn, sender, path, iface, method, params, inv):
    if method == "CheckAuthorization":
        inv.return_value(GLib.Variant("((bba{ss}))", ((True, False, {}),)))
    else:
        inv.return_value(None)
def prop(conn, sender, path, iface, name):
    return {"BackendName": GLib.Variant("s", "test"), "BackendVersion": GLib.Variant("s", "1"),
            "BackendFeatures": GLib.Variant("u", 0)}[name]
conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
conn.register_object("/org/freedesktop/PolicyKit1/Authority", node.interfaces[0], call, prop, None)
Gio.bus_own_name_on_connection(conn, "org.freedesktop.PolicyKit1", 0, None, None)
GLib.MainLoop().run()
)PY";

// Makes one shell word. A quote inside closes the word, adds an escaped quote and opens it again:
// it's becomes 'it'\''s'. Quoting may be nested, as StartDaemon does with a command that already
// holds quoted paths.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The daemon's generic plugin (the one that drives the AT modem emulator);
// empty when it is not found, and the daemon loads all of them.
std::string GenericPlugin()
{
    std::error_code ec;
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/ModemManager", "/usr/lib/aarch64-linux-gnu/ModemManager",
                            "/usr/lib64/ModemManager", "/usr/lib/ModemManager"}) {
        const std::string path = std::string(dir) + "/libmm-plugin-generic.so";
        if (fs::exists(path, ec))
            return path;
    }
    return std::string();
}

// Steady clock, so that setting the system time neither stretches nor cuts a wait.
int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CMmDaemon::CMmDaemon()
{
    // mkdtemp writes the final name into this array, so it must be writable. On failure m_strDir
    // stays empty, which Start reports.
    char pattern[] = "/tmp/dmp-mm-XXXXXX";
    if (mkdtemp(pattern))
        m_strDir = pattern;
}

CMmDaemon::~CMmDaemon()
{
    // The clients go before the bus they are connected to. A process that was never started has
    // pid -1 and is skipped, so this also cleans up after a Start that failed halfway.
    StopDaemon();
    End(m_nPolkit, SIGTERM);
    End(m_nBus, SIGTERM);
    // DMP_MM_KEEP=1 keeps the directory and the daemon's log in it.
    const char* keep = getenv("DMP_MM_KEEP");
    if (!m_strDir.empty() && !(keep && keep[0] == '1')) {
        std::error_code ec;
        fs::remove_all(m_strDir, ec);
    }
}

std::string CMmDaemon::SkipReason()
{
    if (geteuid() != 0)
        return "ModemManager runs in a private mount namespace, which needs root";
    if (access("/usr/sbin/ModemManager", X_OK) != 0 || access("/usr/bin/mmcli", X_OK) != 0)
        return "ModemManager is not installed (scripts/install-deps.sh installs it)";
    if (access("/usr/bin/dbus-daemon", X_OK) != 0 || access("/usr/bin/unshare", X_OK) != 0)
        return "dbus-daemon or unshare is not installed";
    if (system("/usr/bin/python3 -c 'from gi.repository import Gio' >/dev/null 2>&1") != 0)
        return "python3-gi is not installed (the stand-in polkit authority needs it)";
    return std::string();
}

// The pid returned is the program's own, since the shell replaces itself through exec; End's
// signals therefore reach the program and not a shell around it. The kernel ties the death signal
// to the thread that forked, so the calling thread must live as long as the helper is needed. A
// failed fork gives -1, which End ignores.
pid_t CMmDaemon::Spawn(const std::string& command, const std::string& log)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // The helper ends with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("DBUS_SESSION_BUS_ADDRESS", BusAddress().c_str(), 1);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", BusAddress().c_str(), 1);
        // The log is appended to, so a restarted daemon keeps the output of the one before.
        const std::string line = "exec " + command + " >>" + Quote(log) + " 2>&1 </dev/null";
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        // Reached only when the shell cannot be run. _exit leaves out the exit handlers and stdio
        // buffers copied from the parent.
        _exit(127);
    }
    return pid;
}

// Signals, reaps and sets the pid to -1, so a second call does nothing. A daemon paused with
// SIGSTOP does not act on SIGTERM until it is continued; it then takes the whole limit, after
// which SIGKILL ends it even while stopped.
void CMmDaemon::End(pid_t& pid, int signal)
{
    if (pid <= 0)
        return;
    kill(pid, signal);
    const int64_t until = NowMs() + kStopLimitMs;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (NowMs() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = -1;
}

// Returns mmcli's exit code, or -1 when the pipe fails or the shell did not exit normally. The
// arguments reach the shell as they are, so the caller quotes them. Error text is part of the
// output.
int CMmDaemon::Mmcli(const std::string& args, std::string& output)
{
    output.clear();
    const std::string command =
        "DBUS_SESSION_BUS_ADDRESS=" + Quote(BusAddress()) + " /usr/bin/mmcli --test-session " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CMmDaemon::WaitBusName(const std::string& name, int limitMs)
{
    // The pipeline's status is grep's: 0 only when the bus answers that the name has an owner. A
    // bus that does not answer yet counts as "not yet" and is asked again.
    const std::string command = "DBUS_SESSION_BUS_ADDRESS=" + Quote(BusAddress()) +
                                " /usr/bin/dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                                "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:" +
                                name + " 2>/dev/null | grep -q 'boolean true'";
    const int64_t until = NowMs() + limitMs;
    while (NowMs() < until) {
        if (system(command.c_str()) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool CMmDaemon::Start(std::string& error)
{
    if (m_strDir.empty()) {
        error = "cannot make a directory for the daemon";
        return false;
    }
    std::error_code ec;
    fs::create_directories(m_strDir + "/rules", ec);
    fs::create_directories(PortDir(), ec);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // process reads it.
    std::ofstream(m_strDir + "/rules/77-mm-test.rules") << kRules;
    std::ofstream(m_strDir + "/polkit.py") << kPolkit;
    // With --nofork the bus stays in the process whose pid is kept here.
    m_nBus = Spawn("/usr/bin/dbus-daemon --nofork --config-file=/usr/share/dbus-1/session.conf --address=" +
                       Quote(BusAddress()),
                   m_strDir + "/bus.log");
    const int64_t until = NowMs() + kStartLimitMs;
    while (!fs::exists(m_strDir + "/bus.sock", ec) && NowMs() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!fs::exists(m_strDir + "/bus.sock", ec)) {
        error = "the private bus did not come up";
        return false;
    }
    m_nPolkit = Spawn("/usr/bin/python3 " + Quote(m_strDir + "/polkit.py"), m_strDir + "/polkit.log");
    if (!WaitBusName("org.freedesktop.PolicyKit1", kStartLimitMs)) {
        error = "the stand-in polkit authority did not come up";
        return false;
    }
    return StartDaemon(error);
}

bool CMmDaemon::StartDaemon(std::string& error)
{
    // The ports present now are known to the daemon from its start.
    {
        // Opening truncates the list of an earlier start, and the block closes the file before the
        // daemon is spawned.
        std::ofstream events(m_strDir + "/events");
        for (const std::string& link : m_setPorts)
            events << EventArg("add", link) << "\n";
    }
    // Only the generic plugin: a probe then takes about 1 s less than with all of them.
    std::string plugins;
    const std::string generic = GenericPlugin();
    std::error_code ec;
    const std::string link = m_strDir + "/plugins/libmm-plugin-generic.so";
    if (!generic.empty()) {
        fs::create_directories(m_strDir + "/plugins", ec);
        // On a restart the link is already there and this fails harmlessly into ec; the check
        // below decides. It follows the link, so a dangling one leaves the option out.
        fs::create_symlink(generic, link, ec);
        if (fs::exists(link, ec))
            plugins = " --test-plugin-dir=" + Quote(m_strDir + "/plugins");
    }
    // The bind mount hides the system's udev rules inside the new namespace only; private
    // propagation keeps it off the host. If the mount fails, && keeps the daemon from starting
    // with the system's rules. Each stage replaces itself by exec, so m_nDaemon ends up as
    // ModemManager's own pid.
    const std::string inner = "mount --bind " + Quote(m_strDir + "/rules") +
                              " /usr/lib/udev/rules.d && exec /usr/sbin/ModemManager --test-session --test-no-udev "
                              "--no-auto-scan --debug" +
                              plugins + " --initial-kernel-events=" + Quote(m_strDir + "/events");
    m_nDaemon = Spawn("/usr/bin/unshare -m --propagation private sh -c " + Quote(inner), m_strDir + "/mm.log");
    if (!WaitBusName("org.freedesktop.ModemManager1", kStartLimitMs)) {
        error = "ModemManager did not come up on the private bus (see " + m_strDir + "/mm.log)";
        return false;
    }
    return true;
}

void CMmDaemon::KillDaemon()
{
    End(m_nDaemon, SIGKILL);
}

void CMmDaemon::PauseDaemon()
{
    if (m_nDaemon > 0)
        kill(m_nDaemon, SIGSTOP);
}

void CMmDaemon::ResumeDaemon()
{
    if (m_nDaemon > 0)
        kill(m_nDaemon, SIGCONT);
}

void CMmDaemon::StopDaemon()
{
    End(m_nDaemon, SIGTERM);
}

std::string CMmDaemon::EventArg(const std::string& action, const std::string& link) const
{
    // The port is named relative to /sys/class/tty (and /dev): the daemon
    // then finds it through the link, with no sysfs entry of its own.
    return "action=" + action + ",name=../../.." + link + ",subsystem=tty";
}

bool CMmDaemon::Plug(const std::string& link)
{
    // Recorded before mmcli runs and whatever it answers: a port plugged while no daemon is up
    // returns false here, yet the next StartDaemon reports it.
    m_setPorts.insert(link);
    std::string output;
    return Mmcli("--report-kernel-event=" + Quote(EventArg("add", link)), output) == 0;
}

bool CMmDaemon::Unplug(const std::string& link)
{
    // Forgotten even when the report fails, so a restarted daemon is not told of it.
    m_setPorts.erase(link);
    std::string output;
    return Mmcli("--report-kernel-event=" + Quote(EventArg("remove", link)), output) == 0;
}

int CMmDaemon::ModemCount()
{
    std::string output;
    if (Mmcli("-L", output) != 0)
        return -1;
    int count = 0;
    // Each listed modem shows an object path such as /org/freedesktop/ModemManager1/Modem/0, which
    // holds the searched text once; two such paths give 2.
    for (size_t at = output.find("/Modem/"); at != std::string::npos; at = output.find("/Modem/", at + 1))
        ++count;
    return count;
}

} // namespace emumm
