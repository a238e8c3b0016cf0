/*
 * Turns one AT command line into the text a modem sends back, plus a restart request where the
 * command asks for one. Answer hands the line to AnswerInWords, which splits it at the first '='
 * and picks a handler by the upper-cased command name; while V0 is in force, Numeric then rewrites
 * the text. The PIN commands all work on m_card, so a code entered through one shows in the
 * answers of the others. PowerOn sets the time from which the SIM's start-up delay is counted.
 */
#include "AtModemLogic.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "AtCsim.h"
#include "CmeErrors.h"

namespace emuat {
namespace {

const char kOk[] = "\r\nOK\r\n";
const char kError[] = "\r\nERROR\r\n";

std::string Info(const std::string& line)
{
    return "\r\n" + line + "\r\n";
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

// The comma-separated arguments, quotes taken off. False on an unclosed quote.
bool SplitArgs(const std::string& text, std::vector<std::string>& args)
{
    args.clear();
    std::string current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (quoted)
        return false;
    // An empty text gives no arguments at all, but a trailing comma adds an empty one: "SC,2,"
    // gives SC, 2 and an empty string.
    if (!text.empty())
        args.push_back(current);
    return true;
}

} // namespace

CAtModemLogic::CAtModemLogic(const emuscenario::ModemConfig& config)
    : m_config(config), m_card(config.Card()), m_nLockState(config.nLockState)
{
}

// Functionality and attachment go back to their starting values; echo, the CMEE value and the lock
// state carry over.
void CAtModemLogic::PowerOn(int64_t nowMs)
{
    m_nPowerOnMs = nowMs;
    m_card.PowerOn();
    if (m_config.atHabits.bNumericAtStart)
        m_bWords = false; // as another program left it
    m_nFun = 1;
    m_bAttached = true;
}

bool CAtModemLogic::SimStarting(int64_t nowMs) const
{
    // A negative delay means the SIM never finishes starting. Otherwise, with power on at 1000 and
    // a delay of 3000, it is busy at 3999 and ready at 4000.
    if (m_config.nSimReadyAfterMs < 0)
        return true;
    return nowMs - m_nPowerOnMs < m_config.nSimReadyAfterMs;
}

std::string CAtModemLogic::Cme(int code) const
{
    const char* text = m_bVerboseErrors ? dmp::CmeText(code) : nullptr;
    return "\r\n+CME ERROR: " + (text ? std::string(text) : std::to_string(code)) + "\r\n";
}

bool CAtModemLogic::BasicSettings(const std::string& line)
{
    if (line.size() < 4 || line.size() % 2 != 0 || line.compare(0, 2, "AT") != 0)
        return false;
    // The new values are gathered in copies so that a bad pair later in the line changes nothing:
    // "ATE0X1" returns false with echo as it was.
    bool echo = m_bEcho;
    bool words = m_bWords;
    for (size_t i = 2; i + 1 < line.size(); i += 2) {
        const char value = line[i + 1];
        if (value != '0' && value != '1')
            return false;
        if (line[i] == 'E')
            echo = value == '1';
        else if (line[i] == 'V')
            words = value == '1';
        else
            return false;
    }
    m_bEcho = echo;
    m_bWords = words;
    return true;
}

std::string CAtModemLogic::Numeric(const std::string& text) const
{
    // V0: information text ends with CR LF and has none before it; result
    // codes are numbers ended by CR. +CME ERROR stays as it is.
    std::string out;
    size_t start = 0;
    // For "+CFUN: 1" followed by OK the pieces are empty, "+CFUN: 1", empty and "OK". The empty
    // ones are dropped, which leaves "+CFUN: 1" with CR LF and then "0" with CR.
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line == "OK")
            out += "0\r";
        else if (line == "ERROR")
            out += "4\r";
        else if (!line.empty())
            out += line + "\r\n";
        start = end + 2;
    }
    return out;
}

std::string CAtModemLogic::CodeLine(const emudev::CodeResult& result) const
{
    return result.bOk ? kOk : Cme(result.nError);
}

AtAnswer CAtModemLogic::Answer(const std::string& rawLine, int64_t nowMs)
{
    AtAnswer answer = AnswerInWords(rawLine, nowMs);
    // m_bWords is read after the command has run, so ATV0 is itself answered with "0" and ATV1
    // with "OK".
    if (!m_bWords)
        answer.strText = Numeric(answer.strText);
    return answer;
}

AtAnswer CAtModemLogic::AnswerInWords(const std::string& rawLine, int64_t nowMs)
{
    // Only the part before '=' is upper-cased; the arguments keep their case. Without '=' find
    // gives npos, which min cuts down to the line's length. "at+cpin=1234" gives "AT+CPIN" and
    // "1234".
    const std::string line = Upper(rawLine.substr(0, std::min<size_t>(rawLine.find('='), rawLine.size())));
    const std::string args = rawLine.find('=') == std::string::npos ? "" : rawLine.substr(rawLine.find('=') + 1);
    if (line == "AT")
        return {kOk};
    if (line == "AT+CMEE") {
        if (args.size() != 1 || args[0] < '0' || args[0] > '2')
            return {kError};
        m_nCmee = args[0] - '0';
        return {kOk};
    }
    if (line == "AT+CMEE?")
        return {Info("+CMEE: " + std::to_string(m_nCmee)) + kOk};
    if (BasicSettings(line))
        return {kOk};
    if (line == "AT+CGMM")
        return {Info(m_config.strDeviceId) + kOk};
    if (line == "AT+CGMI")
        return {Info("ACME") + kOk};
    if (line == "AT+GCAP") {
        if (m_bRefuseGcap)
            return {kError};
        const char* caps = m_config.nCardType == dmp::kCardTypeUim   ? "+GCAP: +CIS707-A,+DS"
                           : m_config.nCardType == dmp::kCardTypeSim ? "+GCAP: +CGSM,+DS"
                                                                     : "+GCAP: +DS";
        return {Info(caps) + kOk};
    }
    if (line == "AT+CIMI") {
        if (!m_card.IsPresent())
            return {Cme(dmp::kCmeNoSim)};
        if (m_card.State() != emudev::CodeState::Ready)
            return {Cme(dmp::kCmePinRequired)};
        char imsi[32];
        // Five fixed digits and the port padded to ten make 15 digits: port 5 gives
        // 001010000000005. A negative port counts as 0, to keep a minus sign out of the number.
        snprintf(imsi, sizeof(imsi), "00101%010d", m_config.iPort < 0 ? 0 : m_config.iPort);
        return {Info(imsi) + kOk};
    }
    if (line == "AT+CPIN?" || line == "AT+CPIN")
        return Cpin(line == "AT+CPIN?" ? std::string() : args, nowMs);
    if (line == "AT+CPINR")
        return Cpinr(args);
    if (line == "AT+CLCK")
        return Clck(args);
    if (line == "AT+CPWD")
        return Cpwd(args);
    if (line == "AT+CSIM")
        return {CsimAnswer(args, m_card)};
    if (line == "AT+CFUN?")
        return {Info("+CFUN: " + std::to_string(m_nFun)) + kOk};
    if (line == "AT+CFUN")
        return Cfun(args);
    if (line == "AT+CGATT") {
        if (args != "0" && args != "1")
            return {kError};
        m_bAttached = args == "1";
        return {kOk};
    }
    return {kError};
}

AtAnswer CAtModemLogic::Cpin(const std::string& args, int64_t nowMs)
{
    // An absent or starting SIM is answered before the arguments are looked at, so no code reaches
    // the card in either case.
    if (!m_card.IsPresent())
        return {Cme(dmp::kCmeNoSim)};
    if (SimStarting(nowMs))
        return {Cme(14)}; // SIM busy
    const emudev::CodeState state = m_card.State();
    if (args.empty()) {
        switch (state) {
        case emudev::CodeState::Ready:
            return {Info("+CPIN: READY") + kOk};
        case emudev::CodeState::PinRequired:
            return {Info("+CPIN: SIM PIN") + kOk};
        case emudev::CodeState::PukRequired:
            return {Info("+CPIN: SIM PUK") + kOk};
        case emudev::CodeState::Blocked:
            return {Cme(dmp::kCmeSimBlocked)};
        }
    }
    std::vector<std::string> parts;
    if (!SplitArgs(args, parts) || parts.empty() || parts.size() > 2)
        return {Cme(50)};
    if (parts.size() == 1) {
        // While the PUK is required a lone code is turned away here without calling Verify;
        // unblocking takes two values.
        if (state == emudev::CodeState::PukRequired)
            return {Cme(dmp::kCmePukRequired)};
        return {CodeLine(m_card.Verify(0, parts[0]))};
    }
    // A PUK and a new PIN: the PIN's, or the PIN2's when only that one is blocked.
    const int kind = state == emudev::CodeState::Ready && m_card.Lock(1).nAttempts <= 0 ? 1 : 0;
    // For "12345678","0000" the first value is the PUK and the second the new code. A Ready card
    // whose PIN2 still has attempts left gets kind 0.
    return {CodeLine(m_card.Unblock(kind, parts[0], parts[1]))};
}

AtAnswer CAtModemLogic::Cpinr(const std::string& args)
{
    if (!m_bCpinr || (m_bCpinrNamedOnly && args.empty()))
        return {kError};
    if (!m_card.IsPresent())
        return {Cme(dmp::kCmeNoSim)};
    struct Entry {
        const char* name;
        int left;
        int most;
    };
    const Entry entries[] = {
        {"SIM PIN", m_card.Lock(0).nAttempts, emudev::kMaxPinAttempts},
        {"SIM PUK", m_card.Lock(0).nPukAttempts, emudev::kMaxPukAttempts},
        {"SIM PIN2", m_card.Lock(1).nAttempts, emudev::kMaxPinAttempts},
        {"SIM PUK2", m_card.Lock(1).nPukAttempts, emudev::kMaxPukAttempts},
    };
    std::vector<std::string> parts;
    if (!SplitArgs(args, parts) || parts.size() > 1)
        return {Cme(50)};
    std::string text;
    for (const Entry& entry : entries) {
        // Without a name all four entries are listed. A name must match whole and in the same
        // case: "SIM PIN" does not also give the SIM PIN2 line.
        if (!parts.empty() && parts[0] != entry.name)
            continue;
        text += Info("+CPINR: " + std::string(entry.name) + "," + std::to_string(entry.left) + "," +
                     std::to_string(entry.most));
    }
    if (text.empty())
        return {Cme(50)};
    return {text + kOk};
}

AtAnswer CAtModemLogic::Clck(const std::string& args)
{
    // The facilities it knows, as a real modem lists them.
    if (args == "?" && !m_bLockList)
        return {Cme(50)};
    if (args == "?")
        return {Info("+CLCK: (\"SC\",\"P2\",\"PN\",\"PS\")") + kOk};
    std::vector<std::string> parts;
    if (!SplitArgs(args, parts) || parts.size() < 2)
        return {Cme(50)};
    const std::string facility = Upper(parts[0]);
    // PN and PS depend on m_nLockState alone, 2 for PN and 1 for PS, so they are answered even
    // with no SIM present. Only the query, mode 2, is allowed.
    if (facility == "PN" || facility == "PS") {
        if (parts[1] != "2")
            return {Cme(dmp::kCmeNotAllowed)};
        const bool locked = facility == "PN" ? m_nLockState == 2 : m_nLockState == 1;
        return {Info(std::string("+CLCK: ") + (locked ? "1" : "0")) + kOk};
    }
    if (facility == "P2") {
        // The PIN2 guards its own services and cannot be turned off.
        if (parts[1] != "2")
            return {Cme(dmp::kCmeNotAllowed)};
        return {Info("+CLCK: 1") + kOk};
    }
    if (facility != "SC")
        return {Cme(50)};
    if (!m_card.IsPresent())
        return {Cme(dmp::kCmeNoSim)};
    if (m_bRefuseLockQuery && parts[1] == "2" && m_card.State() == emudev::CodeState::PinRequired)
        return {Cme(dmp::kCmePinRequired)};
    // PinRequired has already returned above, so this covers PukRequired and Blocked.
    if (m_bRefuseLockQuery && parts[1] == "2" && m_card.State() != emudev::CodeState::Ready)
        return {Cme(dmp::kCmePukRequired)};
    if (parts[1] == "2" && parts.size() == 2)
        return {Info(std::string("+CLCK: ") + (m_card.IsPinEnabled() ? "1" : "0")) + kOk};
    // A query with a third argument also ends here. Switching needs the code: "SC",1,"1234" calls
    // SetPinEnabled with 1234 and true.
    if ((parts[1] != "0" && parts[1] != "1") || parts.size() != 3)
        return {Cme(50)};
    return {CodeLine(m_card.SetPinEnabled(parts[2], parts[1] == "1"))};
}

AtAnswer CAtModemLogic::Cpwd(const std::string& args)
{
    std::vector<std::string> parts;
    if (!SplitArgs(args, parts) || parts.size() != 3)
        return {Cme(50)};
    const std::string facility = Upper(parts[0]);
    if (facility != "SC" && facility != "P2")
        return {Cme(50)};
    // Index 0 is the SIM PIN and 1 the PIN2, as in Cpin and Cpinr: "P2","1111","2222" asks to
    // change PIN2 from 1111 to 2222.
    return {CodeLine(m_card.Change(facility == "P2" ? 1 : 0, parts[1], parts[2]))};
}

AtAnswer CAtModemLogic::Cfun(const std::string& args)
{
    // The restart is left to the caller through the action, and m_nFun and m_bAttached stay as
    // they are until PowerOn. Lock state 0 makes both PN and PS report unlocked, while m_config
    // keeps the configured value.
    if (args == "1,1") {
        if (m_config.bLockClearedByRestart)
            m_nLockState = 0;
        return {kOk, AtAction::Restart};
    }
    if (args == "0" || args == "1" || args == "4") {
        m_nFun = args[0] - '0';
        // Going to 0 or 4 detaches, but going back to 1 does not attach again: that takes
        // AT+CGATT=1 or PowerOn.
        if (m_nFun != 1)
            m_bAttached = false;
        return {kOk};
    }
    return {Cme(50)};
}

} // namespace emuat
