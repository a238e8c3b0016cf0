#include "LineEditCore.h"

#include <cstdio>

#include "HostSystem.h"

namespace platform {
namespace {

constexpr size_t kHistorySize = 1000; // as libedit's history is set up
constexpr const char* kHistoryHeader = "_HiStOrY_V2_";
constexpr char32_t kReplacement = 0xfffd;

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

size_t Utf8Size(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

std::string ToUtf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text)
        AppendUtf8(out, c);
    return out;
}

// Each byte that does not start a valid sequence stands for U+FFFD.
std::u32string FromUtf8(const std::string& text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1f) : length == 3 ? (lead & 0x0f) : (lead & 0x07);
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xc0) == 0x80;
            c = (c << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and values past Unicode are not characters.
        valid = valid && Utf8Size(c) == length && !(c >= 0xd800 && c <= 0xdfff) && c <= 0x10ffff;
        out.push_back(valid ? c : kReplacement);
        i += valid ? length : 1;
    }
    return out;
}

// Adds a line to a bounded history; a line repeated at once is kept once.
void AddToHistory(std::vector<std::string>& history, const std::string& line)
{
    if (!history.empty() && history.back() == line)
        return;
    history.push_back(line);
    if (history.size() > kHistorySize)
        history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(history.size() - kHistorySize));
}

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

} // namespace

EditKeyPress KeyForCharacter(char32_t c)
{
    EditKeyPress press;
    switch (c) {
    case 0x01:
        press.key = EditKey::Home;
        break;
    case 0x02:
        press.key = EditKey::Left;
        break;
    case 0x03:
        press.key = EditKey::Interrupt;
        break;
    case 0x04:
        press.key = EditKey::EndOfInput;
        break;
    case 0x05:
        press.key = EditKey::End;
        break;
    case 0x06:
        press.key = EditKey::Right;
        break;
    case 0x08:
        press.key = EditKey::Backspace;
        break;
    case 0x09:
        press.key = EditKey::Tab;
        break;
    case 0x0a:
    case 0x0d:
        press.key = EditKey::Enter;
        break;
    case 0x0b:
        press.key = EditKey::KillToEnd;
        break;
    case 0x0e:
        press.key = EditKey::Down;
        break;
    case 0x10:
        press.key = EditKey::Up;
        break;
    case 0x15:
        press.key = EditKey::KillLine;
        break;
    case 0x7f:
        press.key = EditKey::Backspace;
        break;
    default:
        // Other control characters, surrogates and values past Unicode edit nothing.
        if (c >= 0x20 && !(c >= 0xd800 && c <= 0xdfff) && c <= 0x10ffff) {
            press.key = EditKey::Character;
            press.codePoint = c;
        }
        break;
    }
    return press;
}

std::string EncodeHistoryLine(const std::string& line)
{
    std::string out;
    for (char ch : line) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c <= 0x20 || c == 0x7f) {
            char escape[5];
            snprintf(escape, sizeof(escape), "\\%03o", c);
            out += escape;
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Reads octal escapes (\040), \\, and the \^X and \M-X forms libedit may write.
std::string DecodeHistoryLine(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char next = text[i + 1];
        if (IsOctal(next)) {
            unsigned value = 0;
            size_t k = i + 1;
            for (; k < text.size() && k < i + 4 && IsOctal(text[k]); ++k)
                value = value * 8 + static_cast<unsigned>(text[k] - '0');
            out.push_back(static_cast<char>(value & 0xff));
            i = k - 1;
        } else if (next == '^' && i + 2 < text.size()) {
            out.push_back(text[i + 2] == '?' ? '\x7f' : static_cast<char>(text[i + 2] & 0x1f));
            i += 2;
        } else if (next == 'M' && i + 3 < text.size() && text[i + 2] == '-') {
            out.push_back(static_cast<char>(static_cast<unsigned char>(text[i + 3]) | 0x80));
            i += 3;
        } else if (next == 'M' && i + 3 < text.size() && text[i + 2] == '^') {
            const char c = text[i + 3] == '?' ? '\x7f' : static_cast<char>(text[i + 3] & 0x1f);
            out.push_back(static_cast<char>(static_cast<unsigned char>(c) | 0x80));
            i += 3;
        } else {
            out.push_back(next); // \\ and any other escaped character
            ++i;
        }
    }
    return out;
}

CLineEditCore::CLineEditCore(LineEditorSetup setup) : m_setup(std::move(setup))
{
    m_strPrompt = FromUtf8(m_setup.strPrompt);
    LoadHistoryFile();
    m_nHistory = m_lstSession.size();
}

std::string CLineEditCore::Line() const
{
    return ToUtf8(m_strLine);
}

size_t CLineEditCore::Cursor() const
{
    return m_nCursor;
}

size_t CLineEditCore::LineBytes() const
{
    size_t n = 0;
    for (char32_t c : m_strLine)
        n += Utf8Size(c);
    return n;
}

void CLineEditCore::Bell()
{
    m_strOut.push_back('\a');
}

EditOutcome CLineEditCore::Press(const EditKeyPress& press)
{
    EditOutcome outcome;
    if (press.key == EditKey::None)
        return outcome;
    if (press.key == EditKey::Interrupt) {
        outcome.kind = EditOutcome::Kind::Interrupt;
        return outcome;
    }
    if (press.key == EditKey::EndOfInput && m_strLine.empty()) {
        Hide();
        m_bShown = false;
        outcome.kind = EditOutcome::Kind::End;
        return outcome;
    }
    // Typed ahead while a command ran: the prompt comes back.
    if (!m_bShown) {
        m_bShown = true;
        m_bDirty = true;
    }
    switch (press.key) {
    case EditKey::Character:
        Insert(std::u32string(1, press.codePoint));
        break;
    case EditKey::Tab:
        if (m_setup.fnComplete)
            Complete();
        else
            Insert(U"\t");
        break;
    case EditKey::Left:
    case EditKey::Right:
    case EditKey::Home:
    case EditKey::End: {
        const size_t before = m_nCursor;
        if (press.key == EditKey::Left && m_nCursor > 0)
            --m_nCursor;
        else if (press.key == EditKey::Right && m_nCursor < m_strLine.size())
            ++m_nCursor;
        else if (press.key == EditKey::Home)
            m_nCursor = 0;
        else if (press.key == EditKey::End)
            m_nCursor = m_strLine.size();
        if (m_nCursor == before && (press.key == EditKey::Left || press.key == EditKey::Right))
            Bell();
        m_bDirty = m_bDirty || m_nCursor != before;
        break;
    }
    case EditKey::Backspace:
        if (m_nCursor == 0) {
            Bell();
            break;
        }
        m_strLine.erase(--m_nCursor, 1);
        m_bDirty = true;
        break;
    case EditKey::Delete:
    case EditKey::EndOfInput:
        if (m_nCursor == m_strLine.size()) {
            Bell();
            break;
        }
        m_strLine.erase(m_nCursor, 1);
        m_bDirty = true;
        break;
    case EditKey::KillLine:
        m_strLine.clear();
        m_nCursor = 0;
        m_bDirty = true;
        break;
    case EditKey::KillToEnd:
        m_strLine.erase(m_nCursor);
        m_bDirty = true;
        break;
    case EditKey::Up:
        if (m_nHistory == 0) {
            Bell();
            break;
        }
        if (m_nHistory == m_lstSession.size())
            m_strNewLine = m_strLine;
        Recall(m_nHistory - 1);
        break;
    case EditKey::Down:
        if (m_nHistory >= m_lstSession.size()) {
            Bell();
            break;
        }
        Recall(m_nHistory + 1);
        break;
    case EditKey::Enter: {
        // The whole line as typed on the screen, then the row ends; the
        // prompt stays off until the command's output is printed.
        if (m_nCursor != m_strLine.size()) {
            m_nCursor = m_strLine.size();
            m_bDirty = true;
        }
        if (m_bDirty)
            Render();
        m_strOut += "\r\n";
        outcome.kind = EditOutcome::Kind::Line;
        outcome.strLine = ToUtf8(m_strLine);
        outcome.bTooLong = m_bDropped || outcome.strLine.size() > m_setup.nMaxLength;
        if (!outcome.bTooLong && !outcome.strLine.empty())
            Remember(outcome.strLine);
        m_strLine.clear();
        m_strNewLine.clear();
        m_nCursor = 0;
        m_nScroll = 0;
        m_nShownCells = 0;
        m_nHistory = m_lstSession.size();
        m_bDropped = false;
        m_bShown = false;
        m_bDirty = false;
        break;
    }
    default:
        break;
    }
    return outcome;
}

// Adds text at the cursor when the whole of it fits within the limit; the
// keys that do not fit are dropped and the line is refused when entered.
void CLineEditCore::Insert(const std::u32string& text)
{
    size_t bytes = 0;
    for (char32_t c : text)
        bytes += Utf8Size(c);
    if (LineBytes() + bytes > m_setup.nMaxLength) {
        m_bDropped = true;
        return;
    }
    m_strLine.insert(m_nCursor, text);
    m_nCursor += text.size();
    m_bDirty = true;
}

std::string CompletionText(const std::string& before, const std::vector<std::string>& candidates)
{
    if (candidates.empty())
        return std::string();
    size_t typed = 0; // bytes of the word at the cursor
    while (typed < before.size() && before[before.size() - 1 - typed] != ' ' &&
           before[before.size() - 1 - typed] != '\t')
        ++typed;
    std::string common = candidates[0];
    for (const std::string& candidate : candidates) {
        size_t n = 0;
        while (n < common.size() && n < candidate.size() && common[n] == candidate[n])
            ++n;
        common.resize(n);
    }
    // Not into the middle of a character.
    while (!common.empty() && common.size() < candidates[0].size() &&
           (static_cast<unsigned char>(candidates[0][common.size()]) & 0xc0) == 0x80)
        common.pop_back();
    std::string insert = common.size() > typed ? common.substr(typed) : std::string();
    if (candidates.size() == 1)
        insert += ' ';
    return insert;
}

// Tab: one candidate is completed with a space after it; several are
// completed as far as they agree, and listed when that adds nothing.
void CLineEditCore::Complete()
{
    const std::string before = ToUtf8(m_strLine.substr(0, m_nCursor));
    std::vector<std::string> candidates;
    try {
        candidates = m_setup.fnComplete(before);
    } catch (...) {
        Bell();
        return;
    }
    if (candidates.empty()) {
        Bell();
        return;
    }
    const std::string insert = CompletionText(before, candidates);
    if (!insert.empty()) {
        if (LineBytes() + insert.size() > m_setup.nMaxLength)
            Bell(); // the line would be longer than the limit
        else
            Insert(FromUtf8(insert));
        return;
    }
    if (m_bDirty)
        Render();
    std::string list = "\r\n";
    for (const std::string& candidate : candidates)
        list += candidate + "  ";
    list += "\r\n";
    m_strOut += list;
    m_nShownCells = 0; // the prompt and line again on the row below
    m_bDirty = true;
}

void CLineEditCore::Recall(size_t index)
{
    m_nHistory = index;
    m_strLine = index == m_lstSession.size() ? m_strNewLine : FromUtf8(m_lstSession[index]);
    // A line of the file longer than the limit: what fits, refused when entered.
    size_t bytes = 0;
    size_t kept = 0;
    while (kept < m_strLine.size() && bytes + Utf8Size(m_strLine[kept]) <= m_setup.nMaxLength)
        bytes += Utf8Size(m_strLine[kept++]);
    if (kept < m_strLine.size()) {
        m_strLine.resize(kept);
        m_bDropped = true;
    }
    m_nCursor = m_strLine.size();
    m_bDirty = true;
}

// Into the session's history, and into the file unless it is to stay out.
void CLineEditCore::Remember(const std::string& line)
{
    AddToHistory(m_lstSession, line);
    if (m_setup.strHistoryFile.empty() || (m_setup.fnKeepInFile && !m_setup.fnKeepInFile(line)))
        return;
    AddToHistory(m_lstSaved, line);
    // Saved at once: a run that is killed keeps what was typed.
    SaveHistoryFile();
}

void CLineEditCore::LoadHistoryFile()
{
    if (m_setup.strHistoryFile.empty())
        return;
    FILE* file = OpenFileUtf8(m_setup.strHistoryFile, "rb");
    if (!file)
        return; // none yet: fine
    std::string content;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        content.append(buffer, n);
    fclose(file);
    // libedit's header says the lines are escaped; a file without one
    // holds them as they are.
    bool escaped = false;
    size_t at = 0;
    for (bool first = true; at < content.size(); first = false) {
        size_t end = content.find('\n', at);
        if (end == std::string::npos)
            end = content.size();
        std::string text = content.substr(at, end - at);
        at = end + 1;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (first && text == kHistoryHeader) {
            escaped = true;
            continue;
        }
        if (escaped)
            text = DecodeHistoryLine(text);
        if (text.empty())
            continue;
        AddToHistory(m_lstSession, text);
        AddToHistory(m_lstSaved, text);
    }
}

// The whole history written anew beside the file, then put in its place.
void CLineEditCore::SaveHistoryFile() const
{
    const std::string fresh = m_setup.strHistoryFile + ".new";
    FILE* file = OpenFileUtf8(fresh, "wb");
    if (!file)
        return; // the session keeps its history
    std::string content = std::string(kHistoryHeader) + "\n";
    for (const std::string& line : m_lstSaved)
        content += EncodeHistoryLine(line) + "\n";
    const bool written = fwrite(content.data(), 1, content.size(), file) == content.size();
    const bool closed = fclose(file) == 0;
    std::string error;
    if (written && closed)
        ReplaceFileUtf8(fresh, m_setup.strHistoryFile, error);
}

void CLineEditCore::SetWidth(size_t columns)
{
    if (columns > 0 && columns != m_nWidth) {
        m_nWidth = columns;
        m_bDirty = true;
    }
}

void CLineEditCore::Hide()
{
    if (m_nShownCells > 0)
        m_strOut += "\r" + std::string(m_nShownCells, ' ') + "\r";
    m_nShownCells = 0;
    m_bDirty = false; // until it is shown again
}

void CLineEditCore::ShowAgain()
{
    m_nShownCells = 0; // other output took the row
    m_bDirty = m_bShown;
}

void CLineEditCore::ShowPrompt()
{
    if (m_bShown)
        return;
    m_bShown = true;
    m_bDirty = true;
}

std::string CLineEditCore::TakeOutput()
{
    if (m_bDirty)
        Render();
    std::string out;
    out.swap(m_strOut);
    return out;
}

// The prompt and as much of the line as the row holds, the cursor's part
// in sight; the rest of the row as it was is blanked out. The last column
// stays empty, so that the terminal never wraps onto the next row.
void CLineEditCore::Render()
{
    m_bDirty = false;
    if (!m_bShown)
        return;
    const size_t usable = m_nWidth > 1 ? m_nWidth - 1 : 1;
    const size_t room = usable > m_strPrompt.size() + 1 ? usable - m_strPrompt.size() : 1;
    const size_t longest = m_strLine.size() > room ? m_strLine.size() - room : 0;
    if (m_nScroll > longest)
        m_nScroll = longest;
    if (m_nCursor < m_nScroll)
        m_nScroll = m_nCursor;
    if (m_nCursor > m_nScroll + room)
        m_nScroll = m_nCursor - room;
    std::u32string window = m_strLine.substr(m_nScroll, room);
    for (char32_t& c : window) {
        // A tab or a control character takes one column as a blank: drawn
        // as itself, a C1 control (U+0080 to U+009F; U+009B is CSI) could
        // start a sequence on a console that interprets them.
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            c = U' ';
    }
    const std::string prompt = ToUtf8(m_strPrompt);
    std::string out = "\r" + prompt + ToUtf8(window);
    const size_t cells = m_strPrompt.size() + window.size();
    if (m_nShownCells > cells)
        out += std::string(m_nShownCells - cells, ' ');
    if (m_nShownCells > cells || m_nCursor - m_nScroll < window.size())
        out += "\r" + prompt + ToUtf8(window.substr(0, m_nCursor - m_nScroll));
    m_nShownCells = cells;
    m_strOut += out;
}

} // namespace platform
