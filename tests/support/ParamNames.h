// Readable names for the cases of parameterised tests. A test name may hold
// letters, digits and underscores only: in a text other characters become
// one underscore and a minus sign before a digit "minus"; a negative number
// reads "Minus1".
#pragma once

#include <cctype>
#include <string>

namespace testsupport {

inline std::string ParamName(const std::string& text)
{
    std::string out;
    bool gap = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (std::isalnum(ch)) {
            if (gap && !out.empty())
                out += '_';
            out += static_cast<char>(ch);
            gap = false;
        } else if (ch == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            if (!out.empty())
                out += '_';
            out += "minus";
            gap = false;
        } else {
            gap = true;
        }
    }
    return out.empty() ? "empty" : out;
}

inline std::string ParamName(int number)
{
    return number < 0 ? "Minus" + std::to_string(-static_cast<long long>(number)) : std::to_string(number);
}

} // namespace testsupport
