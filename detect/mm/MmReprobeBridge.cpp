/*
 * Keeps one entry per modem key, from the sending of a code operation until the modem has settled
 * or is given up. Begin and End mark the operation and its answer; the caller then reports what
 * the daemon lists through Seen and Keep, which move the entry on or erase it. Time comes in as a
 * parameter and no timer runs here, so an entry past its time stays until a later call erases it.
 */
#include "MmReprobeBridge.h"

#include <sys/stat.h>

namespace mmdev {
namespace {

bool PathThere(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

} // namespace

std::vector<std::string> PortPathsOf(const ModemSnapshot& modem)
{
    std::vector<std::string> paths;
    if (!modem.strPrimaryPort.empty())
        paths.push_back(modem.strPrimaryPort[0] == '/' ? modem.strPrimaryPort : "/dev/" + modem.strPrimaryPort);
    const bool absolute = !modem.strDevice.empty() && modem.strDevice[0] == '/';
    // A virtual device can be the same node as its port; it is then listed once.
    if (absolute && (paths.empty() || paths[0] != modem.strDevice))
        paths.push_back(modem.strDevice);
    return paths;
}

CReprobeBridge::CReprobeBridge(ReprobeLimits limits, Exists exists)
    : m_limits(limits), m_fnExists(exists ? std::move(exists) : Exists(&PathThere))
{
}

void CReprobeBridge::Begin(const std::string& key, const ModemSnapshot& modem, int64_t nowMs)
{
    Entry entry;
    entry.nArmedMs = nowMs;
    entry.strObjectPath = modem.strPath;
    // A path missing already now is left out, or PortsThere would fail on it from the start. With
    // no path recorded PortsThere holds, and the times and the daemon's presence decide alone.
    for (const std::string& path : PortPathsOf(modem)) {
        if (m_fnExists(path))
            entry.lstPaths.push_back(path);
    }
    m_mapEntries[key] = std::move(entry);
}

void CReprobeBridge::End(const std::string& key, bool reprobes, int64_t nowMs)
{
    auto it = m_mapEntries.find(key);
    if (it == m_mapEntries.end())
        return;
    if (!reprobes) {
        m_mapEntries.erase(it);
        return;
    }
    // The arm time starts afresh at the answer. A gone time that Keep has set before stays: it
    // lies before the answer, so it is within the limit.
    it->second.bPending = false;
    it->second.nArmedMs = nowMs;
}

void CReprobeBridge::Seen(const std::string& key, int64_t nowMs, const std::string& path)
{
    auto it = m_mapEntries.find(key);
    if (it == m_mapEntries.end())
        return;
    const Entry& entry = it->second;
    if (entry.bPending)
        return;
    // Back after a re-probe (seen gone, or under a new object), or never
    // dropped in time: either way done.
    const bool newObject = !path.empty() && !entry.strObjectPath.empty() && path != entry.strObjectPath;
    if (entry.nGoneMs >= 0 || newObject || nowMs - entry.nArmedMs > m_limits.nArmMs)
        m_mapEntries.erase(it);
}

bool CReprobeBridge::PortsThere(const Entry& entry) const
{
    for (const std::string& path : entry.lstPaths) {
        if (!m_fnExists(path))
            return false;
    }
    return true;
}

bool CReprobeBridge::Keep(const std::string& key, int64_t nowMs, bool daemonPresent)
{
    auto it = m_mapEntries.find(key);
    if (it == m_mapEntries.end())
        return false;
    Entry& entry = it->second;
    // Only the first miss sets the time, so repeated calls cannot stretch the bridge. With the
    // default limits, an answer at 1000 and a first miss at 4000 keep the modem up to 34000; at
    // 34001 the entry goes.
    if (entry.nGoneMs < 0)
        entry.nGoneMs = nowMs;
    // Gone while the answer is awaited: kept until it comes; after it, only
    // when it went soon enough after the answer.
    const bool keep = (entry.bPending || entry.nGoneMs - entry.nArmedMs <= m_limits.nArmMs) &&
                      nowMs - entry.nGoneMs <= m_limits.nBridgeMs && daemonPresent && PortsThere(entry);
    if (!keep)
        m_mapEntries.erase(it);
    return keep;
}

bool CReprobeBridge::Bridging(const std::string& key) const
{
    auto it = m_mapEntries.find(key);
    return it != m_mapEntries.end() && it->second.nGoneMs >= 0;
}

bool CReprobeBridge::AwaitingReprobe(const std::string& key) const
{
    auto it = m_mapEntries.find(key);
    return it != m_mapEntries.end() && !it->second.bPending;
}

void CReprobeBridge::Forget(const std::string& key)
{
    m_mapEntries.erase(key);
}

int64_t CReprobeBridge::EndsAt(const std::string& key) const
{
    auto it = m_mapEntries.find(key);
    if (it == m_mapEntries.end())
        return 0;
    // While the modem is still listed the latest case counts: answered at 1000, gone at 6000, over
    // at 36000 with the default limits.
    const int64_t gone = it->second.nGoneMs >= 0 ? it->second.nGoneMs : it->second.nArmedMs + m_limits.nArmMs;
    return gone + m_limits.nBridgeMs;
}

} // namespace mmdev
