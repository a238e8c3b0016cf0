// The system's INI profile-string reader.
#pragma once

#include <string>

#include "FileRead.h"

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
//
// The file is read as FileRead.h reads installation files: a file that is
// not regular or is larger than kMaxInstallFileBytes gives the default, and
// status (when given) tells why. The bytes of the last file read are kept:
// a later read of the same path opens the file and reads it again only when
// its identity, size or times differ, or when it changed less than
// kProfileSettleMs before it was read (file systems keep times in steps: a
// change in the same step would carry the same times).
std::wstring ReadProfileString(const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue,
                               const std::wstring& fileName, size_t capacity, FileReadStatus* status = nullptr);

// How long a file must have been unchanged, by the platform clock, before
// its kept bytes stand for it (FAT keeps times in 2-second steps).
constexpr int64_t kProfileSettleMs = 2000;

} // namespace platform
