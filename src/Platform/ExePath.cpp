#include "ExePath.h"

#include <atomic>
#include <mutex>

#include "PlatformTestHooks.h"
#include "SystemCalls.h"

namespace platform {
namespace {
// The test override; one flag read when no test set it.
std::atomic<bool> g_bOverridden{false};
std::mutex g_overrideMutex;
std::wstring g_override;
} // namespace

std::wstring GetExecutableFileName(size_t capacity)
{
    std::wstring result;
    if (g_bOverridden.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_overrideMutex);
        result = g_override;
    }
    // Also covers an override emptied between the flag check and the lock.
    if (result.empty())
        result = detail::SystemExecutableFileName();
    // Testing for 0 first keeps capacity - 1 from wrapping; a capacity of 260 admits 259
    // characters.
    if (capacity == 0 || result.size() > capacity - 1)
        return std::wstring();
    return result;
}

void SetExecutableFileNameForTest(const std::wstring& fileName)
{
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    g_override = fileName;
    g_bOverridden.store(!fileName.empty(), std::memory_order_release);
}

} // namespace platform
