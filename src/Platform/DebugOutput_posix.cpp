#include "SystemCalls.h"

namespace platform {
namespace detail {

// Linux has no debugger channel: the text reaches only the installed sink.
void SystemDebugOutput(const wchar_t*) {}

} // namespace detail
} // namespace platform
