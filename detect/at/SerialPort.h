// A serial port opened for AT commands: raw mode at a chosen baud rate, held
// exclusively (TIOCEXCL, which root bypasses, and an flock, which it does
// not), so that no second process and no second probe talk to it at once.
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
    bool IsOpen() const { return m_hFd >= 0; }

    PortIo Write(const std::string& data, int timeoutMs) override;
    PortIo Read(std::string& out, int timeoutMs) override;

private:
    int m_hFd = -1;
};

} // namespace atdev
