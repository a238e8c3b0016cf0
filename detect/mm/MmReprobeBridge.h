// Whether a modem that the daemon no longer lists is only being probed
// again (kept listed, so the plug-in carries on) or has really gone
// (removed at once). The daemon drops a modem and probes it again when it
// answers a code operation with "the PUK is asked" (the third wrong PIN);
// the same modem is then listed again within a few seconds, on the same
// port, which stays there all along. A modem that is unplugged loses its
// port: its device node (and its sysfs device) go before the daemon drops
// it. So a modem is kept listed only when all of these hold:
// - a code operation on it is under way (the daemon may drop the modem
//   before its answer arrives), or the daemon's answer to the last one was
//   "the PUK is asked" and it went within a short time of that answer;
// - it has been gone no longer than a re-probe takes;
// - its port (and its physical device) are still there, when they were
//   there at that answer (a namespace that does not show them tells nothing);
// - the daemon is on the bus.
// Once one of them fails the bridge is over for good: the modem is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MmModemState.h"

namespace mmdev {

struct ReprobeLimits {
    // The longest time from the daemon's answer to the modem going.
    int nArmMs = 5000;
    // The longest a modem stays listed while it is gone (the daemon waits
    // 1.5 s before probing a port; a probe takes 1 to 4 s, and over 20 s on
    // a loaded machine). A modem unplugged meanwhile is removed at once all
    // the same (its port goes), so a wide margin costs only a code operation
    // that waits longer for a modem the daemon never brings back.
    int nBridgeMs = 30000;
};

// The paths that exist while a modem is plugged in: its primary port's
// device node and its physical device (a sysfs path, or for a virtual
// device its node under /dev).
std::vector<std::string> PortPathsOf(const ModemSnapshot& modem);

class CReprobeBridge {
public:
    using Exists = std::function<bool(const std::string& path)>;
    // exists: whether a path is there now; null: the file system is asked.
    explicit CReprobeBridge(ReprobeLimits limits, Exists exists = nullptr);

    // A code operation on the modem is sent to the daemon.
    void Begin(const std::string& key, const ModemSnapshot& modem, int64_t nowMs);
    // Its answer: reprobes, the daemon said the PUK is asked (it drops the
    // modem and probes it again); else no bridge is left.
    void End(const std::string& key, bool reprobes, int64_t nowMs);
    // The daemon lists the modem (under the object path given, when known):
    // a bridge under way is over once the modem is back, which a new object
    // path shows even when the modem was never seen gone.
    void Seen(const std::string& key, int64_t nowMs, const std::string& path = std::string());
    // The daemon does not list the modem: whether it stays listed now.
    // False ends the bridge for good.
    bool Keep(const std::string& key, int64_t nowMs, bool daemonPresent);
    // Whether the modem is kept listed now (gone, and bridged).
    bool Bridging(const std::string& key) const;
    // Whether a bridge is armed or under way for the modem.
    bool Armed(const std::string& key) const { return m_mapEntries.count(key) != 0; }
    // Whether the daemon has said the PUK is asked and the modem has not yet
    // settled: still to be dropped, or gone and not yet back. A code sent to
    // the object the daemon is about to drop would be lost with it.
    bool AwaitingReprobe(const std::string& key) const;
    // Forgets the modem (it was removed).
    void Forget(const std::string& key);
    // The latest time at which a bridge under way ends; 0 when none.
    int64_t EndsAt(const std::string& key) const;

private:
    struct Entry {
        bool bPending = true;              // the code operation's answer has not come yet
        int64_t nArmedMs = 0;              // when it was sent, then when it was answered
        int64_t nGoneMs = -1;              // -1: still listed
        std::vector<std::string> lstPaths; // there at the answer
        std::string strObjectPath;         // the daemon's object for the modem at the operation
    };
    bool PortsThere(const Entry& entry) const;

    ReprobeLimits m_limits;
    Exists m_fnExists;
    std::map<std::string, Entry> m_mapEntries;
};

} // namespace mmdev
