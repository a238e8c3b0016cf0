// The few operating-system calls behind the portable parts of the layer, one
// definition per OS (*_posix.cpp, *_win.cpp). Private to the layer.
#pragma once

#include <fstream>
#include <string>

#include "OsVersion.h"

namespace platform {
namespace detail {

// The version record as the system reports it; false when it cannot.
bool SystemOsVersion(OsVersionInfo* info, bool extended);
// Full path of the process's executable; empty on failure or when the system
// had to cut it.
std::wstring SystemExecutableFileName();
// Debugger output of the system (nothing where there is no debugger channel).
void SystemDebugOutput(const wchar_t* text);
// Opens a file by its wide path for binary reading.
bool OpenInputFile(const std::wstring& path, std::ifstream& in);

} // namespace detail
} // namespace platform
