// The text of the operating system's last error, for messages.
#pragma once

#include <string>

namespace platform {

// The calling thread's last system error in the system's words: errno's text
// on POSIX; on Windows GetLastError's message with the code beside it
// ("Access is denied (5)"), or "system error 5" when the system has no text.
std::string LastSystemError();

} // namespace platform
