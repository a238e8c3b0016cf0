// The answer to one AT command, and how the lines a modem sends are sorted:
// the final result code that ends a command, the information lines that
// belong to it, and the unsolicited result codes that arrive in between.
#pragma once

#include <string>
#include <vector>

namespace atdev {

enum class AtFinal {
    None,     // not ended yet
    Ok,       // OK
    Error,    // ERROR
    CmeError, // +CME ERROR: n (equipment or SIM)
    CmsError, // +CMS ERROR: n (messaging)
    Timeout,  // no final result code within the command's limit
    Gone,     // the port went away
};

struct AtReply {
    AtFinal final = AtFinal::None;
    int nCode = 0; // the number of +CME ERROR / +CMS ERROR
    std::vector<std::string> lstLines;

    bool IsOk() const { return final == AtFinal::Ok; }
    bool IsCme(int code) const { return final == AtFinal::CmeError && nCode == code; }
    // The value of the first line that starts with prefix ("+CPIN"), after
    // the prefix, its colon and blanks.
    bool Find(const std::string& prefix, std::string& value) const;
};

// How a modem gives its result codes: as words (V1), or, left in V0 by
// another program, also as numbers ("0" OK, "4" ERROR) until the port is set.
enum class ResultForm { Verbose, NumericToo };

// A final result code: OK, ERROR, +CME ERROR: n, +CMS ERROR: n. A +CME ERROR
// given as text is read as the number of that text (CmeErrors.h); a text the
// table does not hold is 100 (unknown).
bool ParseFinal(const std::string& line, AtFinal& kind, int& code, ResultForm form = ResultForm::Verbose);

// An unsolicited result code while a command expecting lines that start with
// expectedPrefix (may be empty) is under way.
bool IsUnsolicited(const std::string& line, const std::string& expectedPrefix);

// Collects the answer of one command from the lines as they come.
class CAtExchange {
public:
    // command: the text sent (its echo is skipped); prefix: the answer's prefix.
    CAtExchange(std::string command, std::string prefix, ResultForm form = ResultForm::Verbose);
    // True once a final result code has ended the answer. Unsolicited codes
    // are appended to urcs.
    bool OnLine(const std::string& line, std::vector<std::string>& urcs);
    AtReply& Reply() { return m_reply; }

private:
    std::string m_strCommand;
    std::string m_strPrefix;
    ResultForm m_form;
    AtReply m_reply;
};

} // namespace atdev
