/*
 * Reads typed decimal text into a range-checked int; ParsePort builds on ParseInt and also refuses
 * zero.
 */
#include "ParseNumber.h"

namespace emuscenario {

bool ParseInt(const std::string& text, long long minValue, long long maxValue, int& out)
{
    // Eleven characters hold "-2147483648": the value cannot overflow below.
    if (text.empty() || text.size() > 11)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    // A lone "-" has no digits to read.
    if (i == text.size())
        return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-')
        value = -value;
    // Compared while still wide, so bounds within int's range keep the cast below exact.
    if (value < minValue || value > maxValue)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool ParsePort(const std::string& text, int& port)
{
    int value = 0;
    // The lower bound leaves out -2147483648, whose negation would not fit an int.
    if (!ParseInt(text, -2147483647, 2147483647, value) || value == 0)
        return false;
    port = value;
    return true;
}

} // namespace emuscenario
