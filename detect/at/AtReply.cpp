#include "AtReply.h"

#include <cstdlib>
#include <cstring>

#include "CmeErrors.h"

namespace atdev {
namespace {

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// The prefixes of the unsolicited result codes a modem may send at any time.
const char* const kUrcPrefixes[] = {
    "RING",   "+CRING:", "+CREG:", "+CGREG:", "+CEREG:", "+CMTI:", "+CMT:",  "+CDS:",      "+CBM:",  "+CUSD:",
    "+CIEV:", "+CPIN:",  "+CLIP:", "+CCWA:",  "+CGEV:",  "+CSSU:", "+CSSI:", "NO CARRIER", "+PACSP", "^"};

// Leading blanks are skipped and at most six characters may follow, so value stays at 999999 or
// less and cannot overflow. The code is written only on success.
bool ParseCode(const std::string& text, int& code)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i == text.size() || text.size() - i > 6)
        return false;
    int value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    code = value;
    return true;
}

// The number of a verbose text, letter case and surrounding blanks ignored.
bool CmeCodeOfText(const std::string& text, int& code)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    for (const dmp::CmeEntry& entry : dmp::kCmeTable) {
        const std::string name = entry.pszText;
        if (name.size() != end - begin)
            continue;
        bool same = true;
        for (size_t i = 0; same && i < name.size(); ++i) {
            const char a = text[begin + i];
            const char b = name[i];
            same = (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
        }
        if (same) {
            code = entry.nCode;
            return true;
        }
    }
    return false;
}

} // namespace

// With the prefix "+CPIN", the line "+CPIN: SIM PIN" gives "SIM PIN". The value is left as it was
// when no line matches.
bool AtReply::Find(const std::string& prefix, std::string& value) const
{
    for (const std::string& line : lstLines) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        size_t i = prefix.size();
        if (i < line.size() && line[i] == ':')
            ++i;
        while (i < line.size() && line[i] == ' ')
            ++i;
        value = line.substr(i);
        return true;
    }
    return false;
}

bool ParseFinal(const std::string& line, AtFinal& kind, int& code, ResultForm form)
{
    code = 0;
    if (form == ResultForm::NumericToo && line.size() == 1) {
        // V.250's numeric result codes: 0 OK; 3 NO CARRIER, 4 ERROR, 6 NO DIALTONE,
        // 7 BUSY and 8 NO ANSWER end a command as failures. 1 and 2 (CONNECT, RING) do not.
        switch (line[0]) {
        case '0':
            kind = AtFinal::Ok;
            return true;
        case '3':
        case '4':
        case '6':
        case '7':
        case '8':
            kind = AtFinal::Error;
            return true;
        default:
            break;
        }
    }
    if (line == "OK") {
        kind = AtFinal::Ok;
        return true;
    }
    if (line == "ERROR") {
        kind = AtFinal::Error;
        return true;
    }
    const bool cme = StartsWith(line, "+CME ERROR:");
    const bool cms = StartsWith(line, "+CMS ERROR:");
    if (!cme && !cms)
        return false;
    kind = cme ? AtFinal::CmeError : AtFinal::CmsError;
    const std::string value = line.substr(strlen("+CME ERROR:"));
    if (!ParseCode(value, code) && !(cme && CmeCodeOfText(value, code)))
        code = dmp::kCmeUnknown;
    return true;
}

// The expected prefix is tested first because +CPIN: is both a listed unsolicited code and the
// answer to a query.
bool IsUnsolicited(const std::string& line, const std::string& expectedPrefix)
{
    if (!expectedPrefix.empty() && line.compare(0, expectedPrefix.size(), expectedPrefix) == 0)
        return false;
    for (const char* prefix : kUrcPrefixes) {
        if (StartsWith(line, prefix))
            return true;
    }
    // A command that expects prefixed lines takes no other prefixed line.
    return !expectedPrefix.empty() && (line[0] == '+' || line[0] == '^');
}

CAtExchange::CAtExchange(std::string command, std::string prefix, ResultForm form)
    : m_strCommand(std::move(command)), m_strPrefix(std::move(prefix)), m_form(form)
{
}

bool CAtExchange::OnLine(const std::string& line, std::vector<std::string>& urcs)
{
    if (m_reply.final != AtFinal::None || line.empty())
        return m_reply.final != AtFinal::None;
    if (line == m_strCommand)
        return false; // the modem's echo
    AtFinal kind = AtFinal::None;
    int code = 0;
    if (ParseFinal(line, kind, code, m_form)) {
        m_reply.final = kind;
        m_reply.nCode = code;
        return true;
    }
    if (IsUnsolicited(line, m_strPrefix))
        urcs.push_back(line);
    else
        m_reply.lstLines.push_back(line);
    return false;
}

} // namespace atdev
