// The system's text for a Windows error code, as UTF-8, with the code.
#pragma once

#include <string>

namespace platform {

std::string SystemMessage(unsigned long code);

} // namespace platform
