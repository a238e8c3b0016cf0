/*
 * Turns one console key event into at most one editor key. Events without a character go by their
 * virtual key, the rest by their UTF-16 unit. A high surrogate waits in the reader for its low
 * half, so one reader must get the events in order.
 */
#include "ConsoleKeyEvents.h"

namespace platform {

EditKeyPress CConsoleKeyReader::Read(bool keyDown, uint16_t virtualKey, char16_t unit)
{
    // A release repeats its press's character, so it would type it twice.
    if (!keyDown && !(virtualKey == kVkMenu && unit != 0))
        return EditKeyPress();
    if (unit == 0) {
        EditKeyPress press;
        switch (virtualKey) {
        case kVkLeft:
            press.key = EditKey::Left;
            break;
        case kVkRight:
            press.key = EditKey::Right;
            break;
        case kVkUp:
            press.key = EditKey::Up;
            break;
        case kVkDown:
            press.key = EditKey::Down;
            break;
        case kVkHome:
            press.key = EditKey::Home;
            break;
        case kVkEnd:
            press.key = EditKey::End;
            break;
        case kVkDelete:
            press.key = EditKey::Delete;
            break;
        default:
            break; // Shift, Ctrl, function keys ...
        }
        return press;
    }
    if (unit >= 0xd800 && unit <= 0xdbff) {
        m_wHighSurrogate = unit;
        return EditKeyPress();
    }
    char32_t codePoint = unit;
    if (unit >= 0xdc00 && unit <= 0xdfff) {
        if (!m_wHighSurrogate)
            return EditKeyPress(); // a second half alone is no character
        // 0xD83D then 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        codePoint = 0x10000 + ((static_cast<char32_t>(m_wHighSurrogate) - 0xd800) << 10) + (unit - 0xdc00);
    }
    // An ordinary character also drops a waiting half, which must not join a later one.
    m_wHighSurrogate = 0;
    return KeyForCharacter(codePoint);
}

} // namespace platform
