// The host program's console on a terminal: a line editor with a prompt and
// history (libedit on Linux, where the build has it; the host's own editor
// on the Windows console) that reads on a thread of its own, and lets other output be printed without breaking the line
// being typed. The plug-in does not use this service.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Standard input and standard output are both a terminal.
bool StandardStreamsAreTerminal();
// Standard input is a terminal (a person types the commands).
bool StandardInputIsTerminal();

// What the editor is given beside its line handler.
struct LineEditorSetup {
    std::string strPrompt;
    size_t nMaxLength = 0;
    // The history is read from this file at the start and each line that
    // keepInFile lets through is added to it; empty: the history lasts one
    // run. Null keepInFile: every line.
    std::string strHistoryFile;
    std::function<bool(const std::string& line)> fnKeepInFile;
    // Tab: the words that can stand where the word at the cursor is, given
    // the line up to the cursor; null: Tab completes nothing.
    std::function<std::vector<std::string>(const std::string& before)> fnComplete;
};

class CLineEditor {
public:
    // Called on the editor's thread with each line typed (without its end),
    // and once with null when the input ends (Ctrl-D on an empty line, a
    // closed terminal). tooLong: the line had more than the limit.
    using LineHandler = std::function<void(const std::string* line, bool tooLong)>;

    // Starts the editor on the terminal; null when there is no line editor
    // in this build or (Windows) standard input and output are not both a
    // console (the caller reads plain lines instead). The line being
    // typed holds at most nMaxLength characters: keys past that are dropped,
    // and the line is then handed over as too long, whatever was typed.
    static std::unique_ptr<CLineEditor> Start(LineEditorSetup setup, LineHandler handler);

    virtual ~CLineEditor() = default; // stops the thread, gives the terminal back

    // Around other output: take the prompt and the typed text off the
    // screen, then put them back below what was printed.
    virtual void HideLine() = 0;
    virtual void ShowLine() = 0;
    // The host waits for the next command: the prompt (with what was typed
    // ahead) goes on the screen. It is off from the start and from each
    // line entered until then, so that it is printed once, after the
    // command's output.
    virtual void ShowPrompt() = 0;
};

} // namespace platform
