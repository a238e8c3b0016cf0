/*
 * Opens a terminal device, locks it, puts it in raw mode and moves bytes over it under a time
 * limit. Open stores the descriptor in m_hFd only once its setup steps have worked, so Write and
 * Read answer Gone on a port that is not open. Both turn their timeout into one deadline on the
 * steady clock and wait in poll for what is left of it.
 */
#include "SerialPort.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace atdev {
namespace {

speed_t Speed(int baud)
{
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return B115200;
    }
}

// A part of a millisecond is cut off, so 0.9 ms left gives 0. Past the deadline the result is held
// at 0, because poll takes a negative timeout as a wait without limit.
int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

bool IsGoneError(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV || error == EBADF || error == EPIPE;
}

} // namespace

CSerialPort::~CSerialPort()
{
    Close();
}

PortOpen CSerialPort::Open(const std::string& path, int baud)
{
    Close();
    // O_NONBLOCK keeps open from waiting for a carrier, and O_NOCTTY keeps the port from becoming
    // the controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY)
            return PortOpen::Busy;
        return errno == ENOENT || errno == ENXIO || errno == ENODEV ? PortOpen::Missing : PortOpen::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? PortOpen::Busy : PortOpen::Failed;
    }
    termios tio{};
    if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0 || tcgetattr(fd, &tio) != 0) {
        close(fd);
        return PortOpen::Failed;
    }
    cfmakeraw(&tio);
    // CLOCAL ignores the carrier line and CREAD switches the receiver on. Hardware flow control
    // goes off, so output does not wait for CTS.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, Speed(baud));
    cfsetospeed(&tio, Speed(baud));
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        close(fd);
        return PortOpen::Failed;
    }
    // Drops bytes left from before this open, so that a stale answer is not read as the reply to
    // the first command.
    tcflush(fd, TCIOFLUSH);
    m_hFd = fd;
    return PortOpen::Ok;
}

void CSerialPort::Close()
{
    if (m_hFd < 0)
        return;
    // Exclusive mode belongs to the terminal, not to the descriptor, so it is lifted while the
    // descriptor is still valid.
    ioctl(m_hFd, TIOCNXCL);
    close(m_hFd); // the flock goes with the descriptor
    m_hFd = -1;
}

PortIo CSerialPort::Write(const std::string& data, int timeoutMs)
{
    if (m_hFd < 0)
        return PortIo::Gone;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(m_hFd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return IsGoneError(errno) ? PortIo::Gone : PortIo::Timeout;
        // Reached when the driver takes no more or a signal came in. The deadline is looked at
        // only here, so even a timeout of 0 gets one attempt to write.
        pollfd p{m_hFd, POLLOUT, 0};
        const int left = RemainingMs(deadline);
        if (left == 0)
            return PortIo::Timeout;
        if (poll(&p, 1, left) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return PortIo::Gone;
    }
    return PortIo::Ok;
}

PortIo CSerialPort::Read(std::string& out, int timeoutMs)
{
    if (m_hFd < 0)
        return PortIo::Gone;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{m_hFd, POLLIN, 0};
        const int ready = poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return PortIo::Gone;
        if (ready == 0)
            return PortIo::Timeout;
        // Tested before the hang-up flags, so that bytes which arrived before the line dropped are
        // still delivered.
        if (p.revents & POLLIN) {
            char buffer[512];
            const ssize_t n = read(m_hFd, buffer, sizeof(buffer));
            if (n > 0) {
                out.append(buffer, static_cast<size_t>(n));
                return PortIo::Ok;
            }
            if (n == 0 || !(errno == EAGAIN || errno == EINTR))
                return PortIo::Gone; // a hung-up line reads as end of file or EIO
            continue;
        }
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            return PortIo::Gone;
    }
}

} // namespace atdev
