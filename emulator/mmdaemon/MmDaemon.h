// A ModemManager of our own, for a test or a scenario run: a private D-Bus
// bus, a stand-in polkit authority on it that allows everything, and the
// daemon in a private mount namespace whose udev rules mark every reported
// tty as a modem port (--test-no-udev: ports come from kernel events that
// Plug and Unplug report). Needs root (the mount namespace); SkipReason says
// why it cannot run here.
#pragma once

#include <set>
#include <string>
#include <sys/types.h>

namespace emumm {

class CMmDaemon {
public:
    CMmDaemon();
    ~CMmDaemon();
    CMmDaemon(const CMmDaemon&) = delete;
    CMmDaemon& operator=(const CMmDaemon&) = delete;

    // Empty when the daemon can run here; else why not.
    static std::string SkipReason();

    // The bus and the polkit stand-in, then the daemon; false with error when one does not come up.
    bool Start(std::string& error);
    bool StartDaemon(std::string& error);
    // SIGKILL: the daemon dies without a word.
    void KillDaemon();
    // SIGSTOP and SIGCONT: the daemon stalls (stays on the bus, answers
    // nothing) and goes on, as a busy daemon on a loaded machine does.
    void PauseDaemon();
    void ResumeDaemon();
    void StopDaemon();

    const std::string& Dir() const { return m_strDir; }
    std::string BusAddress() const { return "unix:path=" + m_strDir + "/bus.sock"; }
    // The port directory where the modems keep their links.
    std::string PortDir() const { return m_strDir + "/ports"; }

    // The port appears or goes (a kernel event reported to the daemon);
    // the ports present are reported again to a restarted daemon.
    bool Plug(const std::string& link);
    bool Unplug(const std::string& link);

    // The number of modems mmcli lists now (-1 when it cannot ask).
    int ModemCount();
    // Runs mmcli with the arguments on the private bus; its output.
    int Mmcli(const std::string& args, std::string& output);

private:
    pid_t Spawn(const std::string& command, const std::string& log);
    static void End(pid_t& pid, int signal);
    bool WaitBusName(const std::string& name, int limitMs);
    std::string EventArg(const std::string& action, const std::string& link) const;

    std::string m_strDir;
    pid_t m_nBus = -1;
    pid_t m_nPolkit = -1;
    pid_t m_nDaemon = -1;
    std::set<std::string> m_setPorts;
};

} // namespace emumm
