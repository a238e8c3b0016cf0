#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Empties the bytes on every answer but kRead.
class ClearUnlessRead {
public:
    explicit ClearUnlessRead(std::string& bytes) : m_bytes(bytes) {}
    FileReadStatus operator()(FileReadStatus status)
    {
        if (status != FileReadStatus::kRead)
            m_bytes.clear();
        return status;
    }

private:
    std::string& m_bytes;
};

} // namespace

FileReadStatus ReadNativeFile(const NativePath& path, std::string& bytes, size_t maxBytes, FileStamp* stamp,
                              const FileStamp* known)
{
    // bytes keeps its size while the file is read into it, so that a buffer
    // the caller reuses is not cleared and filled again; every answer but
    // kRead empties it.
    ClearUnlessRead result(bytes);
    NotifyFileAccess(path, false);
    // Without O_NONBLOCK, opening a FIFO waits for a writer for ever.
    ScopedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0)
        return result(errno == ENOENT || errno == ENOTDIR ? FileReadStatus::kMissing : FileReadStatus::kFailed);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return result(FileReadStatus::kFailed);
    if (!S_ISREG(st.st_mode))
        return result(FileReadStatus::kNotRegular);
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes)
        return result(FileReadStatus::kTooLarge);
    FileStamp current;
    current.nVolume = static_cast<uint64_t>(st.st_dev);
    current.nIndex = static_cast<uint64_t>(st.st_ino);
    current.nSize = static_cast<uint64_t>(st.st_size);
    current.nModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    current.nChangedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    if (stamp)
        *stamp = current;
    if (known && *known == current)
        return result(FileReadStatus::kUnchanged);
    NotifyFileAccess(path, true);
    // The size is a hint: files of /proc report 0, and a file may grow while
    // it is read. What is read until the end counts, up to the limit. The
    // bytes go straight into place, with room for one more so that the end
    // of a file of the size shows at the second read.
    size_t got = 0;
    const size_t wanted = static_cast<size_t>(st.st_size) + 1;
    if (bytes.size() < wanted)
        bytes.resize(wanted);
    bool blocking = false;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes)
                return result(FileReadStatus::kTooLarge);
            bytes.resize(std::min(std::max<size_t>(2 * got, 16 * 1024), maxBytes + 1));
        }
        const ssize_t n = ::read(fd.Get(), &bytes[got], bytes.size() - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        // O_NONBLOCK does not apply to the reads of a regular file; should a
        // file system honour it all the same, the reads wait as they should.
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && !blocking) {
            const int flags = ::fcntl(fd.Get(), F_GETFL);
            if (flags >= 0 && ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) == 0) {
                blocking = true;
                continue;
            }
        }
        return result(FileReadStatus::kFailed);
    }
    if (got > maxBytes)
        return result(FileReadStatus::kTooLarge);
    bytes.resize(got);
    return result(FileReadStatus::kRead);
}

} // namespace detail
} // namespace platform
