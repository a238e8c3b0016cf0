// The console's line editor without the terminal: a line with a cursor,
// the keys that edit it, the history (in memory and in its file) and Tab
// completion, and the text that puts the prompt and the line on the screen.
// A front end of the system's own turns what the terminal reads into keys
// and writes the text it is given; the core makes no system call but the
// history file's.
//
// The line is UTF-8 inside; a code point is one cursor step and one column.
// Its limit counts bytes, as the host counts a command line's length.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "HostConsole.h"

namespace platform {

enum class EditKey {
    None,       // a key that does nothing
    Character,  // adds its code point at the cursor
    Left,       // Ctrl-B
    Right,      // Ctrl-F
    Home,       // Ctrl-A
    End,        // Ctrl-E
    Up,         // the line before in the history (Ctrl-P)
    Down,       // the line after (Ctrl-N)
    Backspace,  // Ctrl-H, DEL
    Delete,     // the character under the cursor
    Tab,        // completion; a character without a completer
    Enter,      // Ctrl-M, Ctrl-J
    KillLine,   // Ctrl-U: the whole line
    KillToEnd,  // Ctrl-K
    Interrupt,  // Ctrl-C where the terminal hands it over as a key
    EndOfInput, // Ctrl-D: ends the input on an empty line, else deletes
};

struct EditKeyPress {
    EditKey key = EditKey::None;
    char32_t codePoint = 0; // for Character
};

// The key a typed character stands for: a control character (Ctrl-A ...
// Ctrl-Z, DEL) as the editor binds it, any other code point as itself.
EditKeyPress KeyForCharacter(char32_t c);

// What Tab adds at the cursor, given the line up to the cursor and the
// words that can stand there: the rest of a single candidate and a space,
// or as far as several agree past the word being typed, never cut inside a
// UTF-8 character. Empty: nothing to add (the candidates are listed).
std::string CompletionText(const std::string& before, const std::vector<std::string>& candidates);

// What a key did beyond editing.
struct EditOutcome {
    enum class Kind {
        None,      // the line was edited (or not)
        Line,      // a whole line was entered
        End,       // the input ends
        Interrupt, // Ctrl-C came as a key
    };
    Kind kind = Kind::None;
    std::string strLine; // Line: the text without its end
    bool bTooLong = false;
};

class CLineEditCore {
public:
    // Reads the history file the setup names (none yet: an empty history).
    explicit CLineEditCore(LineEditorSetup setup);

    EditOutcome Press(const EditKeyPress& key);

    // The terminal's width in columns: a line wider than that scrolls
    // sideways under the prompt.
    void SetWidth(size_t columns);

    // The prompt and the line off the screen (the cursor at the start of
    // the emptied row), and back on it: around other output.
    void Hide();
    void ShowAgain();
    // The prompt goes on the screen for the next line (it is off from the
    // start and from each line entered until then).
    void ShowPrompt();

    // What to write to the terminal since the last call: the redraw of
    // whatever changed, bells, completion lists, line ends.
    std::string TakeOutput();

    std::string Line() const; // UTF-8
    size_t Cursor() const;    // in code points
    bool PromptShown() const { return m_bShown; }
    // The session's history, oldest first, and what goes into the file.
    const std::vector<std::string>& History() const { return m_lstSession; }
    const std::vector<std::string>& SavedHistory() const { return m_lstSaved; }

private:
    void Insert(const std::u32string& text);
    void Complete();
    void Recall(size_t index);
    void Remember(const std::string& line);
    void LoadHistoryFile();
    void SaveHistoryFile() const;
    void Bell();
    void Render();
    size_t LineBytes() const;

    LineEditorSetup m_setup;
    std::u32string m_strPrompt;
    std::u32string m_strLine;
    size_t m_nCursor = 0;
    size_t m_nWidth = 80;
    size_t m_nScroll = 0;     // the first code point of the line on the screen
    size_t m_nShownCells = 0; // columns of the row the prompt and line take now
    bool m_bShown = false;    // the prompt is meant to be on the screen
    bool m_bDirty = false;    // the screen is behind the line
    bool m_bDropped = false;  // keys past the limit were dropped from this line
    std::vector<std::string> m_lstSession;
    std::vector<std::string> m_lstSaved;
    size_t m_nHistory = 0;       // the history line being edited; size(): a new line
    std::u32string m_strNewLine; // the new line while the history is browsed
    std::string m_strOut;
};

// The history file's form, as libedit writes it: a first line
// "_HiStOrY_V2_", then one line per entry with white space, backslashes and
// other control characters as backslash escapes.
std::string EncodeHistoryLine(const std::string& line);
std::string DecodeHistoryLine(const std::string& text);

} // namespace platform
