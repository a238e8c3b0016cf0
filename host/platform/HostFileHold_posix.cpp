#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "HostFileHold.h"

namespace platform {
namespace {

class CPosixHold : public CFileHold {
public:
    explicit CPosixHold(int fd) : m_hFile(fd) {}
    ~CPosixHold() override { close(m_hFile); } // the lock goes with the descriptor

private:
    int m_hFile;
};

} // namespace

CFileHold::Result CFileHold::Take(const std::string& path, std::unique_ptr<CFileHold>& hold, std::string& error)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = strerror(errno);
        return Result::Failed;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "not a regular file";
        close(fd);
        return Result::Failed;
    }
    // flock: held by the open file, so no other descriptor of this process
    // that opens and closes the same file can end it.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int reason = errno;
        close(fd);
        if (reason == EWOULDBLOCK)
            return Result::Busy;
        error = strerror(reason);
        return Result::Failed;
    }
    hold = std::make_unique<CPosixHold>(fd);
    return Result::Held;
}

} // namespace platform
