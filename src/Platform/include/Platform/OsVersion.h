// The operating-system version record.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kPlatformWin32Nt = 2; // VER_PLATFORM_WIN32_NT

struct OsVersionInfo {
    uint32_t dwMajorVersion = 0;
    uint32_t dwMinorVersion = 0;
    uint32_t dwBuildNumber = 0;
    uint32_t dwPlatformId = 0;
};

// The extended record and the plain one; false when the system cannot give
// it. On Linux the record reports NT 6.1.
bool QueryOsVersion(OsVersionInfo* info, bool extended);

} // namespace platform
