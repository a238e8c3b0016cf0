// The few operating-system calls behind the portable parts of the layer, one
// definition per OS (*_posix.cpp, *_win.cpp). Private to the layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileRead.h"
#include "OsVersion.h"
#include "PlatformTestHooks.h"
#include "SystemError.h"

namespace platform {
namespace detail {

// The version record as the system reports it; false when it cannot.
bool SystemOsVersion(OsVersionInfo* info, bool extended);
// Full path of the process's executable; empty on failure or when the system
// had to cut it.
std::wstring SystemExecutableFileName();
// Debugger output of the system (nothing where there is no debugger channel).
void SystemDebugOutput(const wchar_t* text);

// ---- Files by their native names: bytes on POSIX, UTF-16 on Windows.
#ifdef _WIN32
using NativePath = std::wstring;
// The longest path the system hands out, "\\?\" forms included.
constexpr size_t kLongPathChars = 32768;
#else
using NativePath = std::string;
#endif
// Empty when the text cannot be converted.
NativePath NativeFromNarrow(const std::string& path); // the system's narrow encoding
NativePath NativeFromUtf8(const std::string& path);
NativePath NativeFromWide(const std::wstring& path);
std::string Utf8FromNative(const NativePath& path);
// Whether c separates folders in a native path.
bool IsNativeSeparator(NativePath::value_type c);

// Tells the file-access hook of PlatformTestHooks.h that path is about to be opened, or its
// content read.
void NotifyFileAccess(const NativePath& path, bool contentRead);
// One whole-file read, as ReadRegularFileW describes it.
FileReadStatus ReadNativeFile(const NativePath& path, std::string& bytes, size_t maxBytes, FileStamp* stamp,
                              const FileStamp* known);

enum class FileKind { kMissing, kRegular, kDirectory, kOther };
// The kind of what the path names, links followed.
FileKind QueryFileKind(const NativePath& path);
// The final target of a chain of symbolic links (the path itself when it is
// none); false with a reason when the chain cannot be followed.
bool ResolveLinks(const NativePath& path, NativePath& target, std::string& error);
// Names (without folder) in the folder that start with prefix; folder is
// empty or ends with a separator.
std::vector<NativePath> ListFolder(const NativePath& folder, const NativePath& prefix);
uint32_t CurrentProcessId();
// False only when the system says no process has that id.
bool IsProcessAlive(uint32_t pid);
// Creates path (which must not exist) with the bytes, written through to the
// disk; the permissions of model are copied when it exists. False with a
// reason; the caller removes what is left.
bool WriteNewFile(const NativePath& path, const std::string& bytes, const NativePath& model, std::string& error);
// Reports the call to the file-write hook of PlatformTestHooks.h, then makes
// it: a call that is left out is missing from the report too.
void NotifyFileWriteCall(FileWriteCall call);
template <class Call>
auto ReportedFileWriteCall(FileWriteCall call, Call&& make) -> decltype(make())
{
    NotifyFileWriteCall(call);
    return make();
}
// Renames source over target in one step, replacing it.
bool RenameOver(const NativePath& source, const NativePath& target, std::string& error);
// Makes a rename in the folder durable (nothing where the system needs no such step).
void SyncFolder(const NativePath& folder);
void RemoveFile(const NativePath& path);

} // namespace detail
} // namespace platform
