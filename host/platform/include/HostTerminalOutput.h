// Standard output as a terminal that shows escape sequences (colour, a line
// rewritten in place), or plain text for a pipe, a file or a console that
// would print the sequences as characters. On the Windows console the
// console's processing of the sequences is turned on for the life of the
// object and its mode put back after. The plug-in does not use this service.
#pragma once

#include <cstdint>

namespace platform {

class CTerminalOutput {
public:
    CTerminalOutput();
    ~CTerminalOutput(); // the console's mode as it was
    CTerminalOutput(const CTerminalOutput&) = delete;
    CTerminalOutput& operator=(const CTerminalOutput&) = delete;

    // Standard output is a terminal and escape sequences written to it are
    // interpreted, not shown.
    bool ShowsEscapes() const { return m_bShowsEscapes; }

private:
    bool m_bShowsEscapes = false;
    void* m_hConsole = nullptr; // Windows: the console whose mode is put back (null: none changed)
    uint32_t m_nOldMode = 0;
};

} // namespace platform
