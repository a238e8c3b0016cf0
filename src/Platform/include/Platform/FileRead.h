// Reading the installation's small files (RunInfo.ini, the XML settings
// files, the local device file) whole: regular files only, opened without
// waiting, and no larger than a fixed limit, so that a FIFO, a device or a
// huge file in their place can neither hang the reader nor exhaust memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Largest installation file that is read. These files hold a few kilobytes
// (a catalogue of every product ever made stays far below); a larger file is
// refused whole rather than read in part.
constexpr size_t kMaxInstallFileBytes = 4u * 1024 * 1024;

enum class FileReadStatus {
    kRead,       // the bytes are the file's
    kUnchanged,  // the file is the one the caller already holds: nothing read
    kMissing,    // no such file (or a folder of the path is missing)
    kNotRegular, // a folder, FIFO, device or socket: not read
    kTooLarge,   // above the limit: not read
    kFailed,     // the system refused to open or read it
};

// A short text for a log record ("not a regular file", "larger than
// 4194304 bytes", ...).
std::string FileReadStatusText(FileReadStatus status);

// Identity and times of an open file as the system reports them; times in
// nanoseconds since 1970.
struct FileStamp {
    uint64_t nVolume = 0;
    uint64_t nIndex = 0;
    uint64_t nSize = 0;
    int64_t nModifiedNs = 0;
    int64_t nChangedNs = 0; // status change (POSIX ctime, NTFS change time)
};
bool operator==(const FileStamp& a, const FileStamp& b);
inline bool operator!=(const FileStamp& a, const FileStamp& b)
{
    return !(a == b);
}

// Reads the file whole into bytes (emptied unless the status is kRead). The
// path is narrow in the system's encoding: bytes on POSIX, the ANSI code
// page on Windows. A caller that reads the same file again and again may
// pass the same string each time: its buffer is reused. Running out of
// memory throws std::bad_alloc.
FileReadStatus ReadRegularFile(const std::string& path, std::string& bytes, size_t maxBytes = kMaxInstallFileBytes);

// The same for a wide path. stamp receives the file's stamp when it was
// opened; when known is given and the open file has that stamp, nothing is
// read and the answer is kUnchanged.
FileReadStatus ReadRegularFileW(const std::wstring& path, std::string& bytes, size_t maxBytes, FileStamp* stamp,
                                const FileStamp* known);

} // namespace platform
