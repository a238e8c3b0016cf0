#include <vector>

#include "SystemCalls.h"
#include "Win32Api.h"

namespace platform {
namespace detail {

std::wstring SystemExecutableFileName()
{
    std::vector<wchar_t> buffer(kLongPathChars);
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size())
        return std::wstring(); // failed or cut
    return std::wstring(buffer.data(), n);
}

} // namespace detail
} // namespace platform
