// Conversions between wide text and narrow text in a code page. On Linux the
// ANSI code page is UTF-8 and wchar_t holds UTF-32 code points.
#pragma once

#include <string>

namespace platform {

constexpr unsigned kCodePageAnsi = 0; // CP_ACP
constexpr unsigned kCodePageUtf8 = 65001;

// Shaped like the system calls: with srcLen -1 the terminator is converted
// too. A null or too small destination asks for the size needed. Returns the
// units written (or needed); 0 on invalid input or a too small buffer.
int WideToMultiByte(unsigned codePage, const wchar_t* src, int srcLen, char* dst, int dstCapacity);
int MultiByteToWide(unsigned codePage, const char* src, int srcLen, wchar_t* dst, int dstCapacity);

// Whole-string forms; invalid input gives empty.
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);

// The code page that the thread's conversions use (the ANSI code page).
unsigned GetThreadAnsiCodePage();

} // namespace platform
