/*
 * Asks GetVersionExW for the version and copies four of its fields into the portable record.
 */
#include "SystemCalls.h"
#include "Win32Api.h"

namespace platform {
namespace detail {

bool SystemOsVersion(OsVersionInfo* info, bool extended)
{
    OSVERSIONINFOEXW record{};
    // The size tells the call which layout to fill; the plain record matches the start of the
    // extended one, so one buffer serves both.
    record.dwOSVersionInfoSize = extended ? sizeof(OSVERSIONINFOEXW) : sizeof(OSVERSIONINFOW);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&record)))
        return false;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    *info = OsVersionInfo{record.dwMajorVersion, record.dwMinorVersion, record.dwBuildNumber, record.dwPlatformId};
    return true;
}

} // namespace detail
} // namespace platform
