/*
 * Turns the calling thread's current errno value into readable text.
 */
#include "SystemError.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::string LastSystemError()
{
    return std::strerror(errno);
}

} // namespace platform
