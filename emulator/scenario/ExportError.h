// The error text of an emulated detection module's C exports: copied into
// the caller's buffer, cut to its capacity and always terminated.
#pragma once

#include <cstdio>
#include <string>

namespace emuscenario {

inline void CopyExportError(const std::string& text, char* error, int capacity)
{
    if (error && capacity > 0)
        std::snprintf(error, static_cast<size_t>(capacity), "%s", text.c_str());
}

} // namespace emuscenario
