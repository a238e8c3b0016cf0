// Whether a text (a host's output, a log) holds a part: the tests that run
// the host check what it printed this way.
#pragma once

#include <string>

namespace testsupport {

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace testsupport
