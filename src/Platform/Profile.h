// The system's INI profile-string reader.
#pragma once

#include <string>

namespace platform {

// Reads one value the way the Windows reader does: section and key match
// without regard to letter case and blanks around them; only the first
// section of the name is searched and its first entry of the key wins;
// blanks around the value are dropped, a value in matching quotes (single or
// double) loses them, and the result is cut to capacity-1 characters. A
// missing file, section or key, and an entry without '=', give the default
// (also cut). Lines starting with ';' are comments. The file is read as UTF-8
// (a byte order mark is skipped); a line that is not valid UTF-8 is taken
// byte by byte, so junk never stops the reader.
std::wstring ReadProfileString(const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue,
                               const std::wstring& fileName, size_t capacity);

} // namespace platform
