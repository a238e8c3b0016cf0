// A serial port opened for AT commands: raw mode at a chosen baud rate, held
// exclusively, so that no second process and no second probe talk to it at
// once. On POSIX: TIOCEXCL, which root bypasses, and an flock, which it does
// not (SerialPort_posix.cpp). On Windows: a COM port opened with no sharing,
// overlapped, and a named lock object of this module's own
// (SerialPort_win.cpp).
#pragma once

#include <string>

#include "AtPort.h"

namespace atdev {

enum class PortOpen {
    Ok,
    Busy,    // another process (or another open here) holds the port
    Missing, // no such device
    Failed,  // not a terminal, no access, or the settings were refused
};

class CSerialPort : public IAtPort {
public:
    CSerialPort() = default;
    ~CSerialPort() override;
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // baud: one of the usual rates (9600 to 921600); others fall back to 115200.
    PortOpen Open(const std::string& path, int baud = 115200);
    void Close();
#ifdef _WIN32
    bool IsOpen() const
    {
        return m_hPort != nullptr;
    }
#else
    bool IsOpen() const
    {
        return m_hFd >= 0;
    }
#endif

    PortIo Write(const std::string& data, int timeoutMs) override;
    PortIo Read(std::string& out, int timeoutMs) override;

private:
#ifdef _WIN32
    void* m_hPort = nullptr;  // the COM port, opened overlapped
    void* m_hLock = nullptr;  // the port's named lock object
    void* m_hEvent = nullptr; // signalled when an overlapped call completes
#else
    int m_hFd = -1;
#endif
};

} // namespace atdev
