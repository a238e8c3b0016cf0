/*
 * Lists the links of one directory as port candidates and tells when that set of links changes.
 * Listing takes a snapshot of the links' names and targets, and the wait polls the directory
 * against that snapshot, which both share under a mutex. Only links whose names parse into a USB
 * path and an interface number become candidates, but the snapshot covers every entry.
 */
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "Platform/Clock.h"
#include "PortSource.h"

namespace atdev {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLookEveryMs = 50;

class CDirectoryPortSource : public IPortSource {
public:
    explicit CDirectoryPortSource(std::string directory) : m_strDirectory(std::move(directory)) {}

    std::vector<PortCandidate> List() override
    {
        // What is listed is what later changes are told against: a port that
        // goes while it is probed is a change, even when none is left.
        {
            // Taken before the entries are walked, so a link that appears in between differs from
            // the snapshot and is still told as a change.
            const std::vector<std::string> names = Names();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lstLast = names;
        }
        std::vector<PortCandidate> list;
        std::error_code ec;
        // A directory that is missing or cannot be read gives an empty list, not an exception.
        for (fs::directory_iterator it(m_strDirectory, ec), end; !ec && it != end; it.increment(ec)) {
            PortCandidate candidate;
            if (!ParseLinkName(it->path().filename().string(), candidate.strUsbPath, candidate.nInterface))
                continue;
            candidate.strDevice = it->path().string();
            list.push_back(candidate);
        }
        std::sort(list.begin(), list.end(),
                  [](const PortCandidate& a, const PortCandidate& b) { return a.strDevice < b.strDevice; });
        return list;
    }

    bool WaitChange(int timeoutMs) override
    {
        const int64_t end = platform::NowMs() + timeoutMs;
        for (;;) {
            // Compared before the time is checked, so a timeout of 0 still looks once.
            const std::vector<std::string> now = Names();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (now != m_lstLast) {
                    m_lstLast = now;
                    return true;
                }
            }
            if (platform::NowMs() >= end)
                return false;
            platform::SleepMs(kLookEveryMs);
        }
    }

private:
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(m_strDirectory, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code target;
            // The target is part of the entry, so a link pointed at another device under the same
            // name counts as a change.
            names.push_back(it->path().filename().string() + ">" + fs::read_symlink(it->path(), target).string());
        }
        // Directory order is unspecified; unsorted, the same links could compare as different.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_strDirectory;
    std::mutex m_mutex;                 // List and WaitChange may run on different threads
    std::vector<std::string> m_lstLast; // the links as last listed or told changed
};

} // namespace

bool ParseLinkName(const std::string& name, std::string& usbPath, int& interfaceNumber)
{
    // "1-2.4:1.3" gives the path "1-2.4" and interface 3: the last dot must follow the last colon,
    // so dots within the path do no harm.
    const size_t colon = name.rfind(':');
    const size_t dot = name.rfind('.');
    if (colon == std::string::npos || colon == 0 || dot == std::string::npos || dot < colon || dot + 1 == name.size())
        return false;
    int value = 0;
    for (size_t i = dot + 1; i < name.size(); ++i) {
        // Tested before each digit is added, so a long run of digits cannot overflow the int.
        if (name[i] < '0' || name[i] > '9' || value > 255)
            return false;
        value = value * 10 + (name[i] - '0');
    }
    usbPath = name.substr(0, colon);
    interfaceNumber = value;
    return true;
}

std::unique_ptr<IPortSource> CreateDirectoryPortSource(const std::string& directory)
{
    return std::make_unique<CDirectoryPortSource>(directory);
}

} // namespace atdev
