// The console's line editor without a terminal: keys in, the line handed
// over, the history (and its file), Tab completion and what is drawn; and
// the Windows console's key events as its keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConsoleKeyEvents.h"
#include "E2eInstall.h"
#include "LineEditCore.h"

using platform::CLineEditCore;
using platform::EditKey;
using platform::EditKeyPress;
using platform::EditOutcome;

namespace {

// Keys written as text: each UTF-8 character is typed as itself (control
// characters as their key), and {L} {R} {H} {E} {U} {D} {BS} {DEL} are the
// arrows, Home, End, Backspace and Delete.
std::vector<EditKeyPress> Keys(const std::string& text)
{
    static const struct {
        const char* pszName;
        EditKey key;
    } named[] = {{"{L}", EditKey::Left},       {"{R}", EditKey::Right},   {"{H}", EditKey::Home},
                 {"{E}", EditKey::End},        {"{U}", EditKey::Up},      {"{D}", EditKey::Down},
                 {"{BS}", EditKey::Backspace}, {"{DEL}", EditKey::Delete}};
    std::vector<EditKeyPress> keys;
    for (size_t i = 0; i < text.size();) {
        bool matched = false;
        for (const auto& n : named) {
            if (text.compare(i, std::string(n.pszName).size(), n.pszName) == 0) {
                EditKeyPress press;
                press.key = n.key;
                keys.push_back(press);
                i += std::string(n.pszName).size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1f) : length == 3 ? (lead & 0x0f) : (lead & 0x07);
        for (size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        keys.push_back(platform::KeyForCharacter(c));
        i += length;
    }
    return keys;
}

struct Typed {
    std::vector<EditOutcome> lstOutcomes; // every outcome but None
    std::string strOut;                   // what was written to the terminal
};

Typed Type(CLineEditCore& core, const std::string& text)
{
    Typed typed;
    for (const EditKeyPress& key : Keys(text)) {
        EditOutcome outcome = core.Press(key);
        if (outcome.kind != EditOutcome::Kind::None)
            typed.lstOutcomes.push_back(outcome);
        typed.strOut += core.TakeOutput();
    }
    return typed;
}

platform::LineEditorSetup EditorSetup(size_t maxLength = 200)
{
    platform::LineEditorSetup setup;
    setup.strPrompt = "> ";
    setup.nMaxLength = maxLength;
    return setup;
}

} // namespace

// Editing keys, then Enter: the line handed over and whether it is too long.
TEST(LineEditCore, KeysEditTheLine)
{
    const struct {
        const char* pszKeys;
        size_t nMax;
        const char* pszLine;
        bool bTooLong;
    } cases[] = {
        {"status\r", 200, "status", false},
        {"\r", 200, "", false},
        {"sttus{L}{L}{L}a\r", 200, "status", false},
        {"tatus{H}s{E}!\r", 200, "status!", false},
        {"\x01"
         "x\x05y\r",
         200, "xy", false},                       // Ctrl-A, Ctrl-E on an empty line
        {"abc\x01x\x05y\r", 200, "xabcy", false}, // Ctrl-A, Ctrl-E
        {"abd\x02"
         "c\x06"
         "e\r",
         200, "abcde", false}, // Ctrl-B, Ctrl-F
        {"abcd{L}{L}{BS}\r", 200, "acd", false},
        {"abcd\x7f\x08\r", 200, "ab", false}, // DEL and Ctrl-H rub out
        {"abcd{H}{DEL}\r", 200, "bcd", false},
        {"statxus\x02\x02\x02\x04\r", 200, "status", false}, // Ctrl-D in a line deletes
        {"hello\x15"
         "bye\r",
         200, "bye", false},                                                 // Ctrl-U
        {"hello{L}{L}\x0b\r", 200, "hel", false},                            // Ctrl-K
        {"{BS}{DEL}{L}{R}ok\r", 200, "ok", false},                           // nothing to do: the line stays
        {"\xc3\xa9\xe2\x82\xac{L}x\r", 200, "\xc3\xa9x\xe2\x82\xac", false}, // a code point a step
        {"a\xf0\x9f\x98\x80{L}{BS}\r", 200, "\xf0\x9f\x98\x80", false},
        {"\xc3\xbc{BS}\r", 200, "", false},
        {"ok\n", 200, "ok", false}, // Ctrl-J enters too
        // The limit counts bytes: keys past it are dropped, the line refused.
        {"0123456789\r", 10, "0123456789", false},
        {"0123456789a\r", 10, "0123456789", true},
        {"012345678\xc3\xa9\r", 10, "012345678", true},
        {"0123456789ab{BS}{BS}\r", 10, "01234567", true}, // dropped once: refused
        {"01234567\xc3\xa9\r", 10, "01234567\xc3\xa9", false},
        {"abc\t\r", 10, "abc\t", false}, // no completer: Tab is a character
    };
    for (const auto& c : cases) {
        CLineEditCore core(EditorSetup(c.nMax));
        const Typed typed = Type(core, c.pszKeys);
        ASSERT_EQ(typed.lstOutcomes.size(), 1u) << c.pszKeys;
        EXPECT_EQ(typed.lstOutcomes[0].kind, EditOutcome::Kind::Line) << c.pszKeys;
        EXPECT_EQ(typed.lstOutcomes[0].strLine, c.pszLine) << c.pszKeys;
        EXPECT_EQ(typed.lstOutcomes[0].bTooLong, c.bTooLong) << c.pszKeys;
        EXPECT_EQ(core.Line(), "") << c.pszKeys;
    }
}

// A refused line does not make the next one refused; neither goes into the
// history, nor does an empty line.
TEST(LineEditCore, OnlyWholeLinesGoIntoTheHistory)
{
    CLineEditCore core(EditorSetup(5));
    const Typed typed = Type(core, "toolong\rok\r\r");
    ASSERT_EQ(typed.lstOutcomes.size(), 3u);
    EXPECT_TRUE(typed.lstOutcomes[0].bTooLong);
    EXPECT_EQ(typed.lstOutcomes[1].strLine, "ok");
    EXPECT_FALSE(typed.lstOutcomes[1].bTooLong);
    EXPECT_EQ(typed.lstOutcomes[2].strLine, "");
    EXPECT_EQ(core.History(), std::vector<std::string>{"ok"});
}

// Ctrl-D on an empty line ends the input at once; Ctrl-C handed over as a
// key interrupts and leaves the line as it is.
TEST(LineEditCore, CtrlDOnAnEmptyLineEndsAndCtrlCInterrupts)
{
    const struct {
        const char* pszKeys;
        EditOutcome::Kind kind;
        const char* pszLeft; // the line after the key
    } cases[] = {
        {"\x04", EditOutcome::Kind::End, ""},
        {"ab\x15\x04", EditOutcome::Kind::End, ""},
        {"ab\x03", EditOutcome::Kind::Interrupt, "ab"},
        {"\x03", EditOutcome::Kind::Interrupt, ""},
    };
    for (const auto& c : cases) {
        CLineEditCore core(EditorSetup());
        core.ShowPrompt();
        const Typed typed = Type(core, c.pszKeys);
        ASSERT_EQ(typed.lstOutcomes.size(), 1u) << c.pszKeys;
        EXPECT_EQ(typed.lstOutcomes[0].kind, c.kind) << c.pszKeys;
        EXPECT_EQ(core.Line(), c.pszLeft) << c.pszKeys;
    }
    // At the end of a line Ctrl-D has nothing to delete: a bell, no end.
    CLineEditCore core(EditorSetup());
    const Typed typed = Type(core, "ab\x04");
    EXPECT_TRUE(typed.lstOutcomes.empty());
    EXPECT_NE(typed.strOut.find('\a'), std::string::npos);
    EXPECT_EQ(core.Line(), "ab");
}

// Up and Down walk the history; the line being typed comes back below its
// newest line; a line repeated at once is kept once.
TEST(LineEditCore, UpAndDownWalkTheHistory)
{
    const struct {
        const char* pszKeys; // after "list", "status", "status", "use 5" were entered
        const char* pszLine;
    } cases[] = {
        {"{U}\r", "use 5"},         {"{U}{U}\r", "status"},         {"{U}{U}{U}\r", "list"},
        {"{U}{U}{U}{U}\r", "list"}, // the oldest: a bell, it stays
        {"{U}{D}\r", ""},           {"wa{U}{U}{D}{D}it\r", "wait"}, {"{D}x\r", "x"},
        {"{U}{BS}6\r", "use 6"},    {"{U}{H}x\r", "xuse 5"},
    };
    for (const auto& c : cases) {
        CLineEditCore core(EditorSetup());
        Type(core, "list\rstatus\rstatus\ruse 5\r");
        ASSERT_EQ(core.History(), (std::vector<std::string>{"list", "status", "use 5"}));
        const Typed typed = Type(core, c.pszKeys);
        ASSERT_EQ(typed.lstOutcomes.size(), 1u) << c.pszKeys;
        EXPECT_EQ(typed.lstOutcomes[0].strLine, c.pszLine) << c.pszKeys;
        EXPECT_FALSE(typed.lstOutcomes[0].bTooLong) << c.pszKeys;
    }
}

// The file keeps what its filter lets through, in libedit's form, and the
// next run starts with it; the session keeps every line.
TEST(LineEditCore, HistoryFileIsReadAndWritten)
{
    e2e::CInstall install;
    const std::string file = install.Dir() + "history";
    platform::LineEditorSetup setup = EditorSetup();
    setup.strHistoryFile = file;
    setup.fnKeepInFile = [](const std::string& line) { return line.compare(0, 4, "pin ") != 0; };
    {
        CLineEditCore core(setup);
        Type(core, "list\rpin 1234\rwait ready\ra\\b\r");
        EXPECT_EQ(core.History(), (std::vector<std::string>{"list", "pin 1234", "wait ready", "a\\b"}));
    }
    EXPECT_EQ(install.Read("history"), "_HiStOrY_V2_\nlist\nwait\\040ready\na\\\\b\n");
    EXPECT_FALSE(install.Exists("history.new"));
    CLineEditCore next(setup);
    EXPECT_EQ(next.History(), (std::vector<std::string>{"list", "wait ready", "a\\b"}));
    const Typed typed = Type(next, "{U}{U}\r");
    ASSERT_EQ(typed.lstOutcomes.size(), 1u);
    EXPECT_EQ(typed.lstOutcomes[0].strLine, "wait ready");
}

TEST(LineEditCore, HistoryFilesOfEveryShape)
{
    const std::string tooLong(30, 'x');
    const struct {
        std::string strContent;
        std::vector<std::string> lstHistory;
    } cases[] = {
        {"", {}},
        {"_HiStOrY_V2_\n", {}},
        {"_HiStOrY_V2_\r\nuse\\0405\r\n\r\nlist", {"use 5", "list"}}, // CR LF, no last line end
        {"plain line\nlist\nlist\n", {"plain line", "list"}},         // no header: as they are
        {"_HiStOrY_V2_\n\\M-C\\M-)t\\^I\n", {"\xc3\xa9t\t"}},
        {"_HiStOrY_V2_\nend\\\n", {"end\\"}}, // a backslash at the end stays
        {"_HiStOrY_V2_\n" + tooLong + "\n", {tooLong}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const auto& c : cases) {
        e2e::CInstall install;
        install.Write("history", c.strContent);
        platform::LineEditorSetup setup = EditorSetup(20);
        setup.strHistoryFile = install.Dir() + "history";
        CLineEditCore core(setup);
        EXPECT_EQ(core.History(), c.lstHistory) << c.strContent;
    }
    // A line of the file longer than the limit comes back cut to it, and is
    // refused as a line that was too long.
    e2e::CInstall install;
    install.Write("history", tooLong + "\n");
    platform::LineEditorSetup setup = EditorSetup(20);
    setup.strHistoryFile = install.Dir() + "history";
    CLineEditCore core(setup);
    const Typed typed = Type(core, "{U}\r");
    ASSERT_EQ(typed.lstOutcomes.size(), 1u);
    EXPECT_EQ(typed.lstOutcomes[0].strLine, std::string(20, 'x'));
    EXPECT_TRUE(typed.lstOutcomes[0].bTooLong);
}

// The history holds the last 1000 lines, in memory and in the file.
TEST(LineEditCore, HistoryKeepsTheLastThousandLines)
{
    e2e::CInstall install;
    std::string content = "_HiStOrY_V2_\n";
    for (int i = 0; i < 1000; ++i)
        content += "use " + std::to_string(i) + "\n";
    install.Write("history", content);
    platform::LineEditorSetup setup = EditorSetup();
    setup.strHistoryFile = install.Dir() + "history";
    CLineEditCore core(setup);
    Type(core, "list\r");
    ASSERT_EQ(core.History().size(), 1000u);
    EXPECT_EQ(core.History().front(), "use 1");
    EXPECT_EQ(core.History().back(), "list");
    const std::string saved = install.Read("history");
    EXPECT_EQ(saved.find("use\\0400\n"), std::string::npos);
    const std::string start = "_HiStOrY_V2_\nuse\\0401\n";
    EXPECT_EQ(saved.compare(0, start.size(), start), 0) << saved.substr(0, 40);
}

TEST(LineEditCore, HistoryLinesAreEscapedAsLibeditDoes)
{
    const struct {
        const char* pszLine;
        const char* pszFile;
    } cases[] = {
        {"status", "status"},
        {"wait ready 5000", "wait\\040ready\\0405000"},
        {"a\tb", "a\\011b"},
        {"back\\slash", "back\\\\slash"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"\x7f", "\\177"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::EncodeHistoryLine(c.pszLine), c.pszFile) << c.pszLine;
        EXPECT_EQ(platform::DecodeHistoryLine(c.pszFile), c.pszLine) << c.pszFile;
    }
}

// Tab with the word list a completer gives for the line up to the cursor.
TEST(LineEditCore, TabCompletesAsFarAsTheCandidatesAgree)
{
    const struct {
        const char* pszKeys;
        size_t nMax;
        const char* pszLine;   // the line after the keys
        const char* pszListed; // in what was written; null: nothing listed
        bool bBell;
    } cases[] = {
        {"sta\t", 200, "status ", nullptr, false},
        {"sta{L}\t", 200, "status a", nullptr, false}, // what is before the cursor counts
        {"wait p\t", 200, "wait p", "\r\npin  puk  \r\n", false},
        {"wait r\t", 200, "wait re", nullptr, false},
        {"wait re\t", 200, "wait re", "\r\nready  reg  \r\n", false},
        {"xyz\t", 200, "xyz", nullptr, true},   // no candidate
        {"boom\t", 200, "boom", nullptr, true}, // the completer fails
        {"sta\t", 6, "sta", nullptr, true},     // "status " would pass the limit
        {"sta\t", 7, "status ", nullptr, false},
        // What the candidates agree on ends at a whole character.
        {"caf\t", 200, "caf", "\r\ncaf\xc3\xa9  caf\xc3\xa8  \r\n", false},
        {"STA\t", 200, "STAtus ", nullptr, false}, // the word typed is kept as it is
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        platform::LineEditorSetup setup = EditorSetup(c.nMax);
        setup.fnComplete = [&asked](const std::string& before) {
            asked.push_back(before);
            const std::string word = before.substr(before.rfind(' ') == std::string::npos ? 0 : before.rfind(' ') + 1);
            if (word == "boom")
                throw std::runtime_error("no memory");
            if (before == "sta" || before == "st" || before == "STA")
                return std::vector<std::string>{"status"};
            if (before == "wait p")
                return std::vector<std::string>{"pin", "puk"};
            if (before == "wait r" || before == "wait re")
                return std::vector<std::string>{"ready", "reg"};
            if (before == "caf")
                return std::vector<std::string>{"caf\xc3\xa9", "caf\xc3\xa8"};
            return std::vector<std::string>();
        };
        CLineEditCore core(setup);
        core.ShowPrompt();
        const Typed typed = Type(core, c.pszKeys);
        EXPECT_TRUE(typed.lstOutcomes.empty()) << c.pszKeys;
        EXPECT_EQ(core.Line(), c.pszLine) << c.pszKeys;
        ASSERT_EQ(asked.size(), 1u) << c.pszKeys;
        if (c.pszListed)
            EXPECT_NE(typed.strOut.find(c.pszListed), std::string::npos) << c.pszKeys << ": " << typed.strOut;
        else
            EXPECT_EQ(typed.strOut.find("  \r\n"), std::string::npos) << c.pszKeys << ": " << typed.strOut;
        EXPECT_EQ(typed.strOut.find('\a') != std::string::npos, c.bBell) << c.pszKeys;
    }
}

// After a list the prompt and the line are drawn again on the row below.
TEST(LineEditCore, ListOfCandidatesIsFollowedByTheLine)
{
    platform::LineEditorSetup setup = EditorSetup();
    setup.fnComplete = [](const std::string&) { return std::vector<std::string>{"pin", "puk"}; };
    CLineEditCore core(setup);
    core.ShowPrompt();
    Type(core, "wait p");
    EXPECT_EQ(Type(core, "\t").strOut, "\r\npin  puk  \r\n\r> wait p");
}

// What is written: the prompt once it is asked for, the line redrawn from
// the start of the row, the row blanked around other output, the end of
// the row after a line.
TEST(LineEditCore, DrawsThePromptAndTheLine)
{
    CLineEditCore core(EditorSetup());
    EXPECT_EQ(core.TakeOutput(), ""); // off until the host waits for a command
    core.ShowPrompt();
    EXPECT_EQ(core.TakeOutput(), "\r> ");
    core.Press(platform::KeyForCharacter(U'a'));
    core.Press(platform::KeyForCharacter(U'b'));
    EXPECT_EQ(core.TakeOutput(), "\r> ab"); // one redraw for the keys since the last
    EXPECT_EQ(Type(core, "{L}").strOut, "\r> ab\r> a");
    EXPECT_EQ(Type(core, "{DEL}").strOut, "\r> a \r> a");
    EXPECT_EQ(Type(core, "{L}").strOut, "\r> a\r> ");
    EXPECT_EQ(Type(core, "{L}").strOut, "\a");
    core.Hide();
    EXPECT_EQ(core.TakeOutput(), "\r   \r");
    EXPECT_EQ(core.TakeOutput(), "");
    core.ShowAgain();
    EXPECT_EQ(core.TakeOutput(), "\r> a\r> ");
    EXPECT_EQ(Type(core, "\r").strOut, "\r> a\r\n");
    EXPECT_FALSE(core.PromptShown());
    // Typed ahead while a command runs: the prompt comes back with it.
    EXPECT_EQ(Type(core, "x").strOut, "\r> x");
    EXPECT_EQ(Type(core, "\x15\x04").strOut, "\r>  \r> \r  \r");
    EXPECT_FALSE(core.PromptShown());
}

// C1 control characters can be typed (pasted) but are drawn as blanks, so
// that a console that interprets escape sequences sees none; the line
// handed over keeps them.
TEST(LineEditCore, ControlCharactersAreDrawnAsBlanks)
{
    const struct {
        const char* pszKeys;
        const char* pszOut;
    } cases[] = {
        {"a\u009b31mb", "\r> a 31mb"}, // CSI
        {"\u0085x", "\r>  x"},         // NEL
        {"\u009d0;t\u009c", "\r>  0;t "},
        {"\u00a0z", "\r> \u00a0z"}, // from U+00A0 on, drawn as typed
    };
    for (const auto& c : cases) {
        CLineEditCore core(EditorSetup());
        core.ShowPrompt();
        core.TakeOutput();
        for (const EditKeyPress& key : Keys(c.pszKeys))
            core.Press(key);
        EXPECT_EQ(core.TakeOutput(), c.pszOut) << c.pszKeys;
        const Typed entered = Type(core, "\r");
        ASSERT_EQ(entered.lstOutcomes.size(), 1u) << c.pszKeys;
        EXPECT_EQ(entered.lstOutcomes[0].strLine, c.pszKeys);
    }
}

// A line wider than the terminal scrolls sideways with the cursor; the last
// column stays empty.
TEST(LineEditCore, WideLinesScrollUnderThePrompt)
{
    CLineEditCore core(EditorSetup());
    core.SetWidth(10); // the prompt and 7 characters
    core.ShowPrompt();
    const struct {
        const char* pszKeys;
        const char* pszOut;
    } steps[] = {
        {"abcdefg", "\r> abcdefg"},
        {"hij", "\r> defghij"},
        {"{H}", "\r> abcdefg\r> "},
        {"{E}", "\r> defghij"},
        {"{BS}{BS}{BS}{BS}", "\r> abcdef \r> abcdef"},
    };
    for (const auto& step : steps) {
        for (const EditKeyPress& key : Keys(step.pszKeys))
            core.Press(key);
        EXPECT_EQ(core.TakeOutput(), step.pszOut) << step.pszKeys;
    }
    // A narrower terminal draws the line again in the room left.
    core.SetWidth(6);
    EXPECT_EQ(core.TakeOutput(), "\r> def   \r> def");
}

// The Windows console's key events: the keys without a character by their
// virtual-key code, characters (a surrogate pair in two events) as typed,
// key releases ignored but Alt's after Alt and digits.
TEST(ConsoleKeyEvents, EventsBecomeTheEditorsKeys)
{
    const struct {
        bool bDown;
        uint16_t nVirtualKey;
        char16_t chUnit;
        EditKey key;
        char32_t codePoint;
    } cases[] = {
        {true, 0x25, 0, EditKey::Left, 0},
        {true, 0x27, 0, EditKey::Right, 0},
        {true, 0x26, 0, EditKey::Up, 0},
        {true, 0x28, 0, EditKey::Down, 0},
        {true, 0x24, 0, EditKey::Home, 0},
        {true, 0x23, 0, EditKey::End, 0},
        {true, 0x2e, 0, EditKey::Delete, 0},
        {true, 0x10, 0, EditKey::None, 0}, // Shift alone
        {true, 0x70, 0, EditKey::None, 0}, // F1
        {true, 0x41, u'a', EditKey::Character, U'a'},
        {false, 0x41, u'a', EditKey::None, 0}, // let go
        {true, 0x08, 0x08, EditKey::Backspace, 0},
        {true, 0x09, 0x09, EditKey::Tab, 0},
        {true, 0x0d, 0x0d, EditKey::Enter, 0},
        {true, 0x44, 0x04, EditKey::EndOfInput, 0}, // Ctrl-D
        {true, 0x43, 0x03, EditKey::Interrupt, 0},  // Ctrl-C, where it comes as a key
        {true, 0x55, 0x15, EditKey::KillLine, 0},   // Ctrl-U
        {true, 0x1b, 0x1b, EditKey::None, 0},       // Esc
        {true, 0, u'\u00e9', EditKey::Character, U'\u00e9'},
        {false, 0x12, u'\u00e9', EditKey::Character, U'\u00e9'}, // Alt and digits
        {true, 0, 0xdc00, EditKey::None, 0},                     // a second half alone
    };
    for (const auto& c : cases) {
        platform::CConsoleKeyReader reader;
        const EditKeyPress press = reader.Read(c.bDown, c.nVirtualKey, c.chUnit);
        EXPECT_EQ(press.key, c.key) << c.nVirtualKey << " " << static_cast<unsigned>(c.chUnit);
        EXPECT_EQ(press.codePoint, c.codePoint) << c.nVirtualKey << " " << static_cast<unsigned>(c.chUnit);
    }
    // U+1F600 in two events: one character, after the second.
    platform::CConsoleKeyReader reader;
    EXPECT_EQ(reader.Read(true, 0, 0xd83d).key, EditKey::None);
    const EditKeyPress pair = reader.Read(true, 0, 0xde00);
    EXPECT_EQ(pair.key, EditKey::Character);
    EXPECT_EQ(pair.codePoint, U'\U0001F600');
    EXPECT_EQ(reader.Read(true, 0, 0xde00).key, EditKey::None); // the pair is used up
}
