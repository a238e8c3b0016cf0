// The operating-system facts that tests need: scratch directories, native
// paths of build files, module file names and what a process has loaded.
// One definition per OS (TestOs_posix.cpp, TestOs_win.cpp).
#pragma once

#include <string>
#include <vector>

// Marks a C function of a test executable or test module as exported by
// name, so that another module can look it up at run time.
#ifdef _WIN32
#define DMP_TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define DMP_TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace testsupport {

// File name suffix of a loadable module: ".so" or ".dll".
#ifdef _WIN32
constexpr const char* kModuleSuffix = ".dll";
#else
constexpr const char* kModuleSuffix = ".so";
#endif

// A new, empty directory under the system's temporary directory whose name
// starts with prefix and that no other thread or process has been given.
// Full native path with a trailing separator.
std::string MakeScratchDirectory(const std::string& prefix);

// The native form of a path that the build wrote into the tests (the build
// may run on another system than the tests: a Unix path under Wine becomes
// the drive path that names the same file).
std::string NativePath(const std::string& buildPath);

// A made-up absolute path given in Unix form ("/opt/app/host"), in the
// platform's form: on Windows on drive C: with backslashes
// ("C:\\opt\\app\\host").
std::wstring HostPath(const std::wstring& unixForm);

// The system's ANSI code page: 65001 (UTF-8) on Linux, GetACP on Windows
// (1252 under Wine).
unsigned SystemAnsiCodePage();

// Whether the module at this full native path is mapped into the process.
bool IsModuleLoaded(const std::string& path);

// The names that the module file exports to other modules (its dynamic
// symbol table, or its export directory). ran is false when they cannot be
// read.
std::vector<std::string> ExportedNames(const std::string& path, bool& ran);

} // namespace testsupport
