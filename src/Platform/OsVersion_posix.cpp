#include "OsVersion.h"

#include <mutex>

namespace platform {
namespace {

struct State {
    OsVersionInfo info{6, 1, 7601, kPlatformWin32Nt};
    bool extendedFails = false;
    bool plainFails = false;
};

std::mutex g_mutex;
State g_state;

} // namespace

bool GetVersionEx(OsVersionInfo* info, bool extended)
{
    if (!info)
        return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (extended ? g_state.extendedFails : g_state.plainFails)
        return false;
    *info = g_state.info;
    return true;
}

void SetOsVersionForTest(const OsVersionInfo& info, bool extendedFails, bool plainFails)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state.info = info;
    g_state.extendedFails = extendedFails;
    g_state.plainFails = plainFails;
}

void ResetOsVersionForTest()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_state = State{};
}

} // namespace platform
