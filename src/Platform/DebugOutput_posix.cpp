#include "DebugOutput.h"

#include <mutex>

namespace platform {
namespace {
std::mutex g_mutex;
std::function<void(const std::wstring&)> g_sink;
} // namespace

void OutputDebugStringW(const wchar_t* text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sink && text)
        g_sink(text);
}

void SetDebugOutputSink(std::function<void(const std::wstring&)> sink)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = std::move(sink);
}

} // namespace platform
