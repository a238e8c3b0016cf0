// The host program's console on a terminal: a line editor with a prompt and
// history (libedit, where the build has it) that reads on a thread of its
// own, and lets other output be printed without breaking the line being
// typed. The plug-in does not use this service.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

// Standard input and standard output are both a terminal.
bool StandardStreamsAreTerminal();
// Standard output is a terminal.
bool StandardOutputIsTerminal();

class CLineEditor {
public:
    // Called on the editor's thread with each line typed (without its end),
    // and once with null when the input ends (Ctrl-D, a closed terminal).
    using LineHandler = std::function<void(const std::string* line)>;

    // Starts the editor on the terminal; null when there is no line editor
    // in this build (the caller reads plain lines instead).
    static std::unique_ptr<CLineEditor> Start(const std::string& prompt, LineHandler handler);

    virtual ~CLineEditor() = default; // stops the thread, gives the terminal back

    // Around other output: take the prompt and the typed text off the
    // screen, then put them back below what was printed.
    virtual void HideLine() = 0;
    virtual void ShowLine() = 0;
};

} // namespace platform
