// A POSIX terminal interprets escape sequences as it is.
#include <unistd.h>

#include "HostTerminalOutput.h"

namespace platform {

CTerminalOutput::CTerminalOutput() : m_bShowsEscapes(isatty(1) != 0) {}

CTerminalOutput::~CTerminalOutput() = default;

} // namespace platform
