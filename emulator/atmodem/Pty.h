// The master side of a pseudo-terminal: what a modem's USB serial function is
// to the AT module. The master also keeps one descriptor of the terminal side
// open, so that it does not read as hung up while no client has it open;
// closing the master hangs the terminal side up, as a modem pulled out does.
#pragma once

#include <string>

namespace emuat {

class CPty {
public:
    CPty() = default;
    ~CPty();
    CPty(const CPty&) = delete;
    CPty& operator=(const CPty&) = delete;

    bool Open();
    void Close();
    bool IsOpen() const { return m_hMaster >= 0; }
    // The terminal side's path (/dev/pts/N).
    const std::string& Path() const { return m_strPath; }

    bool Write(const std::string& data);
    // Waits at most timeoutMs (-1: without a limit) until the master has bytes
    // to read or wakeFd is readable; true when the master has. A closed pty
    // waits on wakeFd alone.
    bool WaitReadable(int wakeFd, int timeoutMs) const;
    // Appends what arrives within timeoutMs; false when nothing came or the pty is closed.
    bool Read(std::string& out, int timeoutMs) { return WaitReadable(-1, timeoutMs) && ReadNow(out); }
    // Appends what has arrived, without waiting; false when nothing had or the pty is closed.
    bool ReadNow(std::string& out);

private:
    int m_hMaster = -1;
    int m_hKeep = -1;
    std::string m_strPath;
};

} // namespace emuat
