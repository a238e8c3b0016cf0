// Debugger output: the system's debugger channel on Windows (none on Linux),
// and a sink that tests can read, silent by default.
#pragma once

#include <functional>
#include <string>

namespace platform {

void OutputDebugStringW(const wchar_t* text);

// Installs a sink for debugger output (empty function: silent again).
void SetDebugOutputSink(std::function<void(const std::wstring&)> sink);

} // namespace platform
