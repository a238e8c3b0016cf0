#include "FileRead.h"

#include <atomic>

#include "PlatformTestHooks.h"
#include "SystemCalls.h"

namespace platform {
namespace {
std::atomic<FileAccessHook> g_accessHook{nullptr};
} // namespace

namespace detail {
void NotifyFileAccess(const NativePath& path, bool contentRead)
{
    // The pointer is loaded once, so switching the hook off meanwhile cannot make this call go
    // through null.
    if (FileAccessHook hook = g_accessHook.load(std::memory_order_acquire))
        hook(Utf8FromNative(path), contentRead);
}
} // namespace detail

std::string FileReadStatusText(FileReadStatus status)
{
    switch (status) {
    case FileReadStatus::kRead:
        return "read";
    case FileReadStatus::kUnchanged:
        return "unchanged";
    case FileReadStatus::kMissing:
        return "missing";
    case FileReadStatus::kNotRegular:
        return "not a regular file";
    case FileReadStatus::kTooLarge:
        return "larger than " + std::to_string(kMaxInstallFileBytes) + " bytes";
    case FileReadStatus::kFailed:
        break;
    }
    return "cannot be read";
}

bool operator==(const FileStamp& a, const FileStamp& b)
{
    // One differing field is enough: a file rewritten at the same size and modification time still
    // differs if its change time moved.
    return a.nVolume == b.nVolume && a.nIndex == b.nIndex && a.nSize == b.nSize && a.nModifiedNs == b.nModifiedNs &&
           a.nChangedNs == b.nChangedNs;
}

FileReadStatus ReadRegularFile(const std::string& path, std::string& bytes, size_t maxBytes)
{
    const detail::NativePath native = detail::NativeFromNarrow(path);
    if (native.empty()) {
        bytes.clear();
        return FileReadStatus::kMissing;
    }
    return detail::ReadNativeFile(native, bytes, maxBytes, nullptr, nullptr);
}

FileReadStatus ReadRegularFileW(const std::wstring& path, std::string& bytes, size_t maxBytes, FileStamp* stamp,
                                const FileStamp* known)
{
    // Emptied before the path check, so the early return also leaves no old content behind.
    bytes.clear();
    const detail::NativePath native = detail::NativeFromWide(path);
    if (native.empty())
        return FileReadStatus::kMissing;
    return detail::ReadNativeFile(native, bytes, maxBytes, stamp, known);
}

void SetFileAccessHookForTest(FileAccessHook hook)
{
    g_accessHook.store(hook, std::memory_order_release);
}

} // namespace platform
