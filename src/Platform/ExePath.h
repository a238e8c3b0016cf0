// The host executable's file name and the platform's path separator.
#pragma once

#include <string>

namespace platform {

#ifdef _WIN32
constexpr wchar_t kPathSeparator = L'\\';
constexpr char kPathSeparatorA = '\\';
#else
constexpr wchar_t kPathSeparator = L'/';
constexpr char kPathSeparatorA = '/';
#endif

// Full path of the executable module, cut to capacity-1 characters as the
// system call would; empty on failure.
std::wstring GetExecutableFileName(size_t capacity = 260);

// Tests point the executable at another directory: the given file name is
// reported instead of the real one (empty restores the real one).
void SetExecutableFileNameForTest(const std::wstring& fileName);

} // namespace platform
