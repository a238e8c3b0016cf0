// Debugger output. On Linux the text goes to a sink that tests can read and
// that is silent by default.
#pragma once

#include <functional>
#include <string>

namespace platform {

void OutputDebugStringW(const wchar_t* text);

// Installs a sink for debugger output (empty function: silent again).
void SetDebugOutputSink(std::function<void(const std::wstring&)> sink);

} // namespace platform
