#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "HostStdStreams.h"

namespace platform {
namespace {

// True when fd was closed and is now open on /dev/null.
bool OpenOnNullWhenClosed(int fd)
{
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
        return false;
    // The lowest free descriptor: fd itself, since the lower ones are open.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
    }
    return true;
}

} // namespace

ClosedStreams OpenClosedStandardStreams()
{
    ClosedStreams closed;
    closed.bInput = OpenOnNullWhenClosed(0);
    closed.bOutput = OpenOnNullWhenClosed(1);
    closed.bError = OpenOnNullWhenClosed(2);
    return closed;
}

} // namespace platform
