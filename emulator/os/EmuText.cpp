/*
 * Lowers a copy of the text one wchar_t at a time, under the current locale.
 */
#include <cwctype>

#include "EmuState.h"

namespace emuos {

std::wstring Lower(const std::wstring& text)
{
    std::wstring out(text);
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

} // namespace emuos
