/*
 * Reads a regular file whole through one descriptor, which is opened without blocking, checked,
 * compared with the caller's stamp and only then read. Since the checks use fstat on the open
 * descriptor, they concern the very file that is read, even if the path is replaced meanwhile.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "SystemCalls.h"

namespace platform {
namespace detail {
namespace {

class ScopedFd {
public:
    explicit ScopedFd(int fd) : m_h(fd) {}
    ~ScopedFd()
    {
        if (m_h >= 0)
            ::close(m_h);
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int Get() const { return m_h; }

private:
    int m_h;
};

} // namespace

FileReadStatus ReadNativeFile(const NativePath& path, std::string& bytes, size_t maxBytes, FileStamp* stamp,
                              const FileStamp* known)
{
    bytes.clear();
    NotifyFileAccess(path, false);
    // Without O_NONBLOCK, opening a FIFO waits for a writer for ever.
    ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // ENOTDIR means that a part of the path is not a folder, which counts as missing.
    if (fd.Get() < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileReadStatus::kMissing : FileReadStatus::kFailed;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return FileReadStatus::kFailed;
    if (!S_ISREG(st.st_mode))
        return FileReadStatus::kNotRegular;
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes)
        return FileReadStatus::kTooLarge;
    FileStamp current;
    current.nVolume = static_cast<uint64_t>(st.st_dev);
    current.nIndex = static_cast<uint64_t>(st.st_ino);
    current.nSize = static_cast<uint64_t>(st.st_size);
    // Seconds and the remainder join into one number: 2 s and 5 ns give 2000000005.
    current.nModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    current.nChangedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // Stored before the comparison, so the caller receives the stamp for kUnchanged too.
    if (stamp)
        *stamp = current;
    if (known && *known == current)
        return FileReadStatus::kUnchanged;
    // Non-blocking mode was needed only for the open; the other flags are kept as they were.
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return FileReadStatus::kFailed;
    // The size is a hint: files of /proc report 0, and a file may grow while
    // it is read. What is read until the end counts, up to the limit.
    NotifyFileAccess(path, true);
    bytes.reserve(static_cast<size_t>(st.st_size));
    char block[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), block, sizeof(block));
        if (got < 0) {
            // A signal interrupted the read before any data arrived, so it is simply repeated.
            if (errno == EINTR)
                continue;
            bytes.clear();
            return FileReadStatus::kFailed;
        }
        if (got == 0)
            break;
        // Checked before appending, so bytes never grows past the limit: with maxBytes 10 and 8
        // bytes held, a block of 2 is accepted and one of 3 refused.
        if (bytes.size() + static_cast<size_t>(got) > maxBytes) {
            bytes.clear();
            return FileReadStatus::kTooLarge;
        }
        bytes.append(block, static_cast<size_t>(got));
    }
    return FileReadStatus::kRead;
}

} // namespace detail
} // namespace platform
