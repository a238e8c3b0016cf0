// Text from outside (file contents, file names) shown in a message: bytes
// that are not part of well-formed UTF-8 are written as \xNN, so that a
// message is always readable text.
#pragma once

#include <string>

namespace emuscenario {

// The text with every byte outside a well-formed UTF-8 sequence (stray
// continuation bytes, cut or overlong sequences, surrogates, values above
// U+10FFFF) shown as \xNN; well-formed text is returned as it is.
std::string EscapeInvalidUtf8(const std::string& text);

// True when the text is well-formed UTF-8.
bool IsWellFormedUtf8(const std::string& text);

} // namespace emuscenario
