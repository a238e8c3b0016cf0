/*
 * Sends debugger text to the system channel first, then to an installable sink guarded by a mutex.
 */
#include "DebugOutput.h"

#include <mutex>

#include "SystemCalls.h"

namespace platform {
namespace {
std::mutex g_mutex;
std::function<void(const std::wstring&)> g_sink;
} // namespace

void OutputDebugStringW(const wchar_t* text)
{
    if (!text)
        return;
    detail::SystemDebugOutput(text);
    std::function<void(const std::wstring&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Works on a copy, so a sink replaced meanwhile may still receive this one text.
        sink = g_sink;
    }
    if (sink)
        sink(text); // called without the lock: a sink may write again
}

void SetDebugOutputSink(std::function<void(const std::wstring&)> sink)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = std::move(sink);
}

} // namespace platform
