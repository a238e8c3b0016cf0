// The host executable's file name and the platform's path separator.
#pragma once

#include <string>

namespace platform {

#ifdef _WIN32
constexpr wchar_t kPathSeparator = L'\\';
constexpr char kPathSeparatorA = '\\';
constexpr size_t kMaxPath = 260; // MAX_PATH
#else
constexpr wchar_t kPathSeparator = L'/';
constexpr char kPathSeparatorA = '/';
constexpr size_t kMaxPath = 4096; // PATH_MAX
#endif

// Full path of the executable module. Empty on failure, and also when the
// name does not fit in capacity-1 characters: a cut name would point into
// another directory.
std::wstring GetExecutableFileName(size_t capacity = kMaxPath);

} // namespace platform
