/*
 * Finds the executable through the /proc/self/exe link; readlink adds no terminator and cuts
 * silently, so a completely filled buffer counts as failure.
 */
#include <unistd.h>

#include <vector>

#include "ExePath.h"
#include "SystemCalls.h"
#include "TextConv.h"

namespace platform {
namespace detail {

std::wstring SystemExecutableFileName()
{
    std::vector<char> buffer(kMaxPath + 1);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
        return std::wstring(); // failed or possibly cut
    return Utf8ToWide(std::string(buffer.data(), static_cast<size_t>(n)));
}

} // namespace detail
} // namespace platform
