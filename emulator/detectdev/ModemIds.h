// The names a plugged modem gets in a device database, derived from its
// port so that every database tells the same story: its USB hardware id,
// and the wide forms of its scenario texts.
#pragma once

#include <cwchar>
#include <string>

namespace emudev {

// "VID_ACE5&PID_<port>": a made-up vendor id; one product id per port.
inline std::wstring UsbIdOf(int port)
{
    wchar_t text[32];
    swprintf(text, 32, L"VID_ACE5&PID_%04X", static_cast<unsigned int>(port) & 0xFFFFu);
    return text;
}

// UTF-8 to wide text; a byte that does not start a sequence becomes '?'.
inline std::wstring Widen(const std::string& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned int code = c;
        size_t length = 1;
        if (c >= 0xF0 && i + 3 < text.size()) {
            code = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
                   (text[i + 3] & 0x3Fu);
            length = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            code = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
            length = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            code = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
            length = 2;
        } else if (c >= 0x80) {
            code = L'?';
        }
        if (sizeof(wchar_t) == 2 && code > 0xFFFF) {
            code -= 0x10000; // a surrogate pair in UTF-16
            out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(code));
        }
        i += length;
    }
    return out;
}

// Wide text to ASCII; anything else becomes '?'.
inline std::string NarrowAscii(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out.push_back(static_cast<unsigned int>(c) < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

} // namespace emudev
