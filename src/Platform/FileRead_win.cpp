#include "ScopedWin32Handle.h"
#include "SystemCalls.h"
#include "Win32Api.h"

namespace platform {
namespace detail {
namespace {

// FILETIME (100 ns since 1601) in nanoseconds since 1970.
int64_t UnixNs(LARGE_INTEGER time)
{
    // The 1970 epoch expressed in FILETIME units. A time 10000000 units later than this gives
    // 1000000000 ns, one second; earlier times come out negative.
    constexpr int64_t kEpochDifference = 116444736000000000LL;
    return (time.QuadPart - kEpochDifference) * 100;
}

} // namespace

FileReadStatus ReadNativeFile(const NativePath& path, std::string& bytes, size_t maxBytes, FileStamp* stamp,
                              const FileStamp* known)
{
    bytes.clear();
    NotifyFileAccess(path, false);
    // Opening a folder fails (no backup semantics asked); a pipe or device
    // opens without waiting and is refused by its type.
    ScopedWin32Handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return FileReadStatus::kMissing;
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return FileReadStatus::kNotRegular;
        return FileReadStatus::kFailed;
    }
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK)
        return FileReadStatus::kNotRegular;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.Get(), &info))
        return FileReadStatus::kFailed;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileReadStatus::kNotRegular;
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxBytes)
        return FileReadStatus::kTooLarge;
    FileStamp current;
    current.nVolume = info.dwVolumeSerialNumber;
    current.nIndex = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    current.nSize = size;
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &basic, sizeof(basic))) {
        current.nModifiedNs = UnixNs(basic.LastWriteTime);
        current.nChangedNs = UnixNs(basic.ChangeTime);
    } else {
        LARGE_INTEGER written;
        written.LowPart = info.ftLastWriteTime.dwLowDateTime;
        written.HighPart = static_cast<LONG>(info.ftLastWriteTime.dwHighDateTime);
        current.nModifiedNs = UnixNs(written);
        current.nChangedNs = current.nModifiedNs;
    }
    if (stamp)
        *stamp = current;
    if (known && *known == current)
        return FileReadStatus::kUnchanged;
    NotifyFileAccess(path, true);
    bytes.reserve(static_cast<size_t>(size));
    char block[16 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), block, sizeof(block), &got, nullptr)) {
            bytes.clear();
            return FileReadStatus::kFailed;
        }
        if (got == 0)
            break;
        if (bytes.size() + got > maxBytes) {
            bytes.clear();
            return FileReadStatus::kTooLarge;
        }
        bytes.append(block, got);
    }
    return FileReadStatus::kRead;
}

} // namespace detail
} // namespace platform
