// The Windows console's key events as the line editor's keys: the fields of
// a KEY_EVENT_RECORD in, one key out. Written without the system's headers,
// so that the tests run it everywhere.
#pragma once

#include <cstdint>

#include "LineEditCore.h"

namespace platform {

// The virtual-key codes the editor reads (the system's VK_ values).
constexpr uint16_t kVkMenu = 0x12; // Alt
constexpr uint16_t kVkEnd = 0x23;
constexpr uint16_t kVkHome = 0x24;
constexpr uint16_t kVkLeft = 0x25;
constexpr uint16_t kVkUp = 0x26;
constexpr uint16_t kVkRight = 0x27;
constexpr uint16_t kVkDown = 0x28;
constexpr uint16_t kVkDelete = 0x2e;

// Turns the console's key events into keys, one event at a time: a key
// pressed with its character (UTF-16, a surrogate pair in two events), or
// without one (the arrows, Home, End, Delete). A character typed as Alt and
// digits comes when Alt is let go.
class CConsoleKeyReader {
public:
    EditKeyPress Read(bool keyDown, uint16_t virtualKey, char16_t unit);

private:
    char16_t m_wHighSurrogate = 0; // the first half of a pair, waiting for its second
};

} // namespace platform
