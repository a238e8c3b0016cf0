// ModemManager on the bus, seen from a GLib main context that runs on a
// thread of its own: the modem objects (added and removed as the daemon
// says) copied into snapshots that any thread reads without waiting, and
// the SIM calls, started on that thread and waited for by the caller with
// a time limit. A daemon that is not on the bus, or that does not answer
// the liveness check, has no modems; they come back when it does.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MmModemState.h"

namespace mmdev {

struct MmClientOptions {
    std::string strBusAddress; // empty: the system bus
    int nPingMs = 2000;        // how often the daemon's liveness is checked
    int nPingLimitMs = 10000;  // how long it may take to answer (a busy daemon on a loaded machine stalls for seconds)
};

struct MmCallResult {
    bool bOk = false;
    std::string strError; // the D-Bus error name, or kMmTimeout, kMmNoModem ... (MmErrors.h)
    bool bHaveAfter = false;
    ModemSnapshot after; // the modem's state read right after the call
};

inline MmCallResult CallFailed(std::string error)
{
    MmCallResult result;
    result.strError = std::move(error);
    return result;
}

// A modem call besides the SIM's.
enum class ModemCall { Reset, PowerLow };

struct CallState;

class CMmClient {
public:
    explicit CMmClient(MmClientOptions options);
    ~CMmClient();
    CMmClient(const CMmClient&) = delete;
    CMmClient& operator=(const CMmClient&) = delete;

    // Called on the GLib thread after the modems or their properties changed.
    void SetOnChange(std::function<void()> onChange);
    bool Start();
    // Ends every call under way (they fail as cancelled) and the thread.
    void Stop();

    std::vector<ModemSnapshot> Modems();
    bool Find(const std::string& key, ModemSnapshot& modem);
    bool DaemonPresent();

    MmCallResult Sim(const std::string& key, SimCall call, const std::string& first, const std::string& second,
                     int limitMs);
    MmCallResult Modem(const std::string& key, ModemCall call, int limitMs);

    struct Glib; // the GLib objects, touched only on the GLib thread

private:
    MmCallResult Run(const std::shared_ptr<CallState>& state, int limitMs);
    void Thread();
    friend struct Glib;

    MmClientOptions m_options;
    std::function<void()> m_fnOnChange;
    std::unique_ptr<Glib> m_pGlib;
    std::mutex m_mutex;
    std::vector<ModemSnapshot> m_lstModems; // as the daemon last told them
    bool m_bOwner = false;                  // the daemon is on the bus
    bool m_bSilent = false;                 // it did not answer the last liveness check
    bool m_bStopping = false;
    std::set<std::shared_ptr<CallState>> m_setCalls; // under way
    std::condition_variable m_started;
    bool m_bStarted = false;
    std::thread m_thread;
};

} // namespace mmdev
