// A PIN or PUK checked before it may go into a command: a PIN is 4 to 8
// digits, a PUK 8 digits. Nothing else (no quote, no control character) can
// be made into one, and the text is never shown.
#pragma once

#include <optional>
#include <string>

namespace atdev {

class CSimCode {
public:
    // From outside text (may be null or unterminated past 9 characters).
    static std::optional<CSimCode> Pin(const char* text);
    static std::optional<CSimCode> Puk(const char* text);

    const std::string& Digits() const { return m_strDigits; }

private:
    explicit CSimCode(std::string digits) : m_strDigits(std::move(digits)) {}
    static std::optional<CSimCode> Read(const char* text, size_t shortest, size_t longest);

    std::string m_strDigits;
};

} // namespace atdev
