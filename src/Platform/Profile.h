// The system's INI profile-string reader.
#pragma once

#include <string>

namespace platform {

// Reads one value the way the Windows reader does: section and key match
// without regard to letter case, the first match wins, blanks around the
// value are dropped, a value in matching quotes loses them, and the result
// is cut to capacity-1 characters. A missing file, section or key gives the
// default (also cut). The file is read as UTF-8 (a byte order mark is skipped).
std::wstring GetProfileString(const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue,
                              const std::wstring& fileName, size_t capacity);

} // namespace platform
