/*
 * Makes the pseudo-terminal pair with the POSIX calls and moves bytes over its non-blocking
 * master, with poll supplying every wait. Open fills the members only once both ends are there, so
 * a failed Open leaves the object closed. The other methods take a negative m_hMaster as closed.
 */
#include "Pty.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace emuat {

CPty::~CPty()
{
    Close();
}

bool CPty::Open()
{
    Close();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return false;
    char name[PATH_MAX] = {0};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof(name)) != 0) {
        close(master);
        return false;
    }
    const int keep = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keep < 0) {
        close(master);
        return false;
    }
    // Raw from the start: bytes pass unchanged both ways.
    termios tio{};
    if (tcgetattr(keep, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(keep, TCSANOW, &tio);
    }
    // Non-blocking, so that ReadNow returns at once and Write falls through to its limited poll
    // when the terminal's buffer is full.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    m_hMaster = master;
    m_hKeep = keep;
    m_strPath = name;
    return true;
}

void CPty::Close()
{
    if (m_hKeep >= 0)
        close(m_hKeep);
    if (m_hMaster >= 0)
        close(m_hMaster);
    m_hKeep = -1;
    m_hMaster = -1;
}

bool CPty::Write(const std::string& data)
{
    size_t done = 0;
    while (m_hMaster >= 0 && done < data.size()) {
        const ssize_t n = write(m_hMaster, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // Up to one second for room, counted afresh after each piece that went out. A false result
        // can therefore follow a partly sent string.
        pollfd p{m_hMaster, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0)
            return false;
    }
    return m_hMaster >= 0;
}

bool CPty::WaitReadable(int wakeFd, int timeoutMs) const
{
    // poll skips a negative descriptor, so a wakeFd of -1 is harmless. The master stands second so
    // that a count of 1 leaves it out when closed.
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {m_hMaster, POLLIN, 0}};
    const nfds_t count = m_hMaster >= 0 ? 2 : 1;
    for (;;) {
        const int ready = poll(fds, count, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && count == 2 && (fds[1].revents & POLLIN);
    }
}

bool CPty::ReadNow(std::string& out)
{
    if (m_hMaster < 0)
        return false;
    char buffer[512];
    const ssize_t n = read(m_hMaster, buffer, sizeof(buffer));
    if (n <= 0)
        return false;
    out.append(buffer, static_cast<size_t>(n));
    return true;
}

} // namespace emuat
