// What the AT channel needs of a port: write bytes, read what has come, each
// within a time limit, and tell when the port has gone away.
#pragma once

#include <string>

namespace atdev {

enum class PortIo { Ok, Timeout, Gone };

class IAtPort {
public:
    virtual ~IAtPort() = default;
    virtual PortIo Write(const std::string& data, int timeoutMs) = 0;
    // Appends what arrives within timeoutMs (at least one byte when Ok).
    virtual PortIo Read(std::string& out, int timeoutMs) = 0;
};

} // namespace atdev
