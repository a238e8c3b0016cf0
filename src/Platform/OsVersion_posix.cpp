#include "SystemCalls.h"

namespace platform {
namespace detail {

// Linux stands in for Windows 7 SP1 (NT 6.1 build 7601), the system the
// Mobile Broadband path is written for.
bool SystemOsVersion(OsVersionInfo* info, bool)
{
    *info = OsVersionInfo{6, 1, 7601, kPlatformWin32Nt};
    return true;
}

} // namespace detail
} // namespace platform
