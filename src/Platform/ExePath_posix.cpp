#include "ExePath.h"

#include <unistd.h>

#include <mutex>
#include <vector>

#include "TextConv.h"

namespace platform {
namespace {
std::mutex g_overrideMutex;
std::wstring g_override;
} // namespace

std::wstring GetExecutableFileName(size_t capacity)
{
    std::wstring result;
    {
        std::lock_guard<std::mutex> lock(g_overrideMutex);
        result = g_override;
    }
    if (result.empty()) {
        std::vector<char> buffer(kMaxPath + 1);
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
            return std::wstring(); // failed or possibly cut
        result = Utf8ToWide(std::string(buffer.data(), static_cast<size_t>(n)));
    }
    if (capacity == 0 || result.size() > capacity - 1)
        return std::wstring();
    return result;
}

void SetExecutableFileNameForTest(const std::wstring& fileName)
{
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    g_override = fileName;
}

} // namespace platform
