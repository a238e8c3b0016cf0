/*
 * Answers version queries from the system, or from a record set by a test. The setter fills the
 * record under the mutex before raising the atomic flag, so a reader that sees the flag and then
 * locks finds a complete record; without an override a query takes no lock here.
 */
#include "OsVersion.h"

#include <atomic>
#include <mutex>

#include "PlatformTestHooks.h"
#include "SystemCalls.h"

namespace platform {
namespace {

struct Override {
    OsVersionInfo info;
    bool extendedFails = false;
    bool plainFails = false;
};

// The test override; one flag read when no test set it.
std::atomic<bool> g_bOverridden{false};
std::mutex g_mutex;
Override g_override;

} // namespace

bool QueryOsVersion(OsVersionInfo* info, bool extended)
{
    if (!info)
        return false;
    if (g_bOverridden.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Each kind of query has its own failure switch; a failed one leaves *info untouched.
        if (extended ? g_override.extendedFails : g_override.plainFails)
            return false;
        *info = g_override.info;
        return true;
    }
    return detail::SystemOsVersion(info, extended);
}

void SetOsVersionForTest(const OsVersionInfo& info, bool extendedFails, bool plainFails)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_override = Override{info, extendedFails, plainFails};
    g_bOverridden.store(true, std::memory_order_release);
}

void ResetOsVersionForTest()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_bOverridden.store(false, std::memory_order_release);
}

} // namespace platform
