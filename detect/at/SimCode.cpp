/*
 * Turns outside text into a code only if its length is in range and it is made of ASCII digits;
 * Pin and Puk differ just in the lengths they pass to Read.
 */
#include "SimCode.h"

#include <cstring>

namespace atdev {

std::optional<CSimCode> CSimCode::Read(const char* text, size_t shortest, size_t longest)
{
    if (!text)
        return std::nullopt;
    // Looks at most one character past the limit: nine digits give 9, which is over 8 and refused.
    const size_t length = strnlen(text, longest + 1);
    if (length < shortest || length > longest)
        return std::nullopt;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    }
    return CSimCode(std::string(text, length));
}

std::optional<CSimCode> CSimCode::Pin(const char* text)
{
    return Read(text, 4, 8);
}

std::optional<CSimCode> CSimCode::Puk(const char* text)
{
    return Read(text, 8, 8);
}

} // namespace atdev
