// UTF-8 text of wide text and back. The card model keeps its codes in
// UTF-8; the emulated services take wide text (UTF-16 on Windows: a code
// point beyond the basic plane is two units there).
#pragma once

#include <string>

namespace emudev {

std::string ToUtf8(const std::wstring& text);
// A malformed sequence gives one '?' per byte.
std::wstring FromUtf8(const std::string& text);

} // namespace emudev
