#include "AtSim.h"

#include <cstdlib>

#include "AtCommands.h"
#include "CmeErrors.h"
#include "Platform/Clock.h"
#include "UniCommCodes.h"

namespace atdev {
namespace {

constexpr int kFullPin = 3;
constexpr int kFullPuk = 10;

const char* CpinrName(int kind, bool puk)
{
    if (kind == 1)
        return puk ? "SIM PUK2" : "SIM PIN2";
    return puk ? "SIM PUK" : "SIM PIN";
}

// Bytes of 0x80 and above fail with either kind of char: a signed one is negative and so below
// 0x20, an unsigned one is above 0x7e. An empty line does not count as printable.
bool IsPrintable(const std::string& line)
{
    for (char c : line) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return !line.empty();
}

// The last printable line of an answer without prefix (stray bytes before
// the answer make lines of their own).
bool LastLine(const AtReply& reply, std::string& value)
{
    for (auto it = reply.lstLines.rbegin(); it != reply.lstLines.rend(); ++it) {
        if (IsPrintable(*it)) {
            value = *it;
            return true;
        }
    }
    return false;
}

CodeAnswer Refused(int error, int attempts)
{
    CodeAnswer answer;
    answer.nError = error;
    answer.nAttemptsLeft = attempts;
    return answer;
}

} // namespace

CAtSim::CAtSim(CAtChannel& channel, int commandMs) : m_channel(channel), m_nCommandMs(commandMs)
{
    m_nLeft[0][0] = m_nLeft[1][0] = kFullPin;
    m_nLeft[0][1] = m_nLeft[1][1] = kFullPuk;
}

AtReply CAtSim::Run(const AtCommand& command)
{
    return m_channel.Run(command, m_nCommandMs);
}

int CAtSim::FailureError(const AtReply& reply) const
{
    switch (reply.final) {
    case AtFinal::Gone:
        return dmp::kErrNoDevice;
    case AtFinal::Timeout:
        return dmp::kErrBusy;
    case AtFinal::CmeError:
        return reply.nCode;
    default:
        return dmp::kCmeNotSupported;
    }
}

void CAtSim::ForgetState()
{
    m_bStateFresh = false;
}

void CAtSim::StateMayHaveChanged()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStateKnown = false;
    m_bStateFresh = false;
    m_bCountsFresh = false;
    m_nEnabled = -1;
    m_nLock = -1;
    m_strImsi.clear();
}

void CAtSim::NoteState(EmuState state)
{
    if (state == EmuState::Busy || state == EmuState::Failed) {
        m_bStateFresh = false;
        return;
    }
    if (!m_bStateKnown || state != m_lastState) {
        m_bCountsFresh = false;
        m_nEnabled = -1;
        m_nLock = -1;
        m_strImsi.clear();
    }
    // While a code is asked the PIN is on, whatever a lock query would say.
    if (state == EmuState::Pin || state == EmuState::Puk || state == EmuState::Blocked)
        m_nEnabled = 1;
    m_bStateKnown = true;
    m_lastState = state;
    m_nStateAtMs = platform::NowMs();
    m_bStateFresh = true;
}

EmuState CAtSim::QueryState(int& error)
{
    error = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStateFresh && platform::NowMs() - m_nStateAtMs < kStateFreshMs)
            return m_lastState;
    }
    const EmuState state = AskState(error);
    std::lock_guard<std::mutex> lock(m_mutex);
    NoteState(state);
    return state;
}

EmuState CAtSim::AskState(int& error)
{
    error = 0;
    const AtReply reply = Run(at::CpinQuery());
    if (reply.IsOk()) {
        std::string value;
        if (!reply.Find("+CPIN", value)) {
            error = dmp::kCmeSimFailure;
            return EmuState::Failed;
        }
        if (value == "SIM PIN")
            return EmuState::Pin;
        if (value == "SIM PUK") {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nLeft[0][0] = 0;
            return EmuState::Puk;
        }
        // READY, or a code that is not asked at power-on (SIM PIN2, SIM PUK2, PH-...).
        return EmuState::Ready;
    }
    if (reply.IsCme(dmp::kCmeNoSim))
        return EmuState::NoSim;
    if (reply.IsCme(dmp::kCmeSimBlocked)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nLeft[0][0] = 0;
        m_nLeft[0][1] = 0;
        return EmuState::Blocked;
    }
    if (reply.IsCme(dmp::kCmeSimBusy)) {
        error = dmp::kErrSimBusy;
        return EmuState::Busy;
    }
    error =
        reply.final == AtFinal::CmeError || reply.final == AtFinal::Error ? dmp::kCmeSimFailure : FailureError(reply);
    return reply.final == AtFinal::Timeout ? EmuState::Busy : EmuState::Failed;
}

// Any definite answer counts, including a missing, locked or blocked card; only Busy and Failed
// give false.
bool CAtSim::IsSimReady()
{
    int error = 0;
    const EmuState state = QueryState(error);
    return state != EmuState::Busy && state != EmuState::Failed;
}

bool CAtSim::SimStatus(int& status, int& error)
{
    const EmuState state = QueryState(error);
    switch (state) {
    case EmuState::NoSim:
        status = dmp::kSimStatusAbsent;
        error = 0;
        return true;
    case EmuState::Busy:
        return false;
    case EmuState::Failed:
        // A card that fails is no card; a modem that is gone or silent is asked again.
        if (error == dmp::kCmeSimFailure) {
            status = dmp::kSimStatusAbsent;
            error = 0;
            return true;
        }
        return false;
    default:
        status = dmp::kSimStatusPresent;
        error = 0;
        return true;
    }
}

bool CAtSim::PinRequest(int& value, int& error)
{
    switch (QueryState(error)) {
    case EmuState::Ready:
        value = dmp::kPinRequestNone;
        return true;
    case EmuState::Pin:
        value = dmp::kPinRequestPin;
        return true;
    case EmuState::Puk:
        value = dmp::kPinRequestPuk;
        return true;
    case EmuState::Blocked:
        value = dmp::kPinRequestBlocked;
        return true;
    case EmuState::NoSim:
        error = dmp::kCmeNoSim;
        return false;
    case EmuState::Busy:
        // A modem that did not answer in time is asked again, as a busy SIM is.
        error = dmp::kErrSimBusy;
        return false;
    case EmuState::Failed:
        return false;
    }
    return false;
}

bool CAtSim::PinState(unsigned char& state, unsigned char& attempts, std::string& text, int& error)
{
    const EmuState sim = QueryState(error);
    switch (sim) {
    case EmuState::NoSim:
        state = dmp::kPinStateNone;
        attempts = 0;
        text = "NO SIM";
        error = 0;
        return true;
    case EmuState::Ready:
        state = dmp::kPinStateNone;
        attempts = static_cast<unsigned char>(AttemptsLeft(0, false));
        text = "READY";
        return true;
    case EmuState::Pin:
        state = dmp::kPinStatePin;
        attempts = static_cast<unsigned char>(AttemptsLeft(0, false));
        text = "SIM PIN";
        return true;
    case EmuState::Puk:
        state = dmp::kPinStatePuk;
        attempts = static_cast<unsigned char>(AttemptsLeft(0, true));
        text = "SIM PUK";
        return true;
    case EmuState::Blocked:
        state = dmp::kPinStatePuk;
        attempts = 0;
        text = "SIM BLOCKED";
        return true;
    default:
        return false;
    }
}

namespace {

bool IsRefusal(const AtReply& reply)
{
    return reply.final == AtFinal::Error || reply.IsCme(dmp::kCmeNotSupported) || reply.IsCme(dmp::kCmeBadParameters);
}

// "+CPINR: SIM PIN,2,3": the code's name, the attempts left, the full count.
void ParseCounts(const AtReply& reply, int (&left)[2][2])
{
    for (const std::string& line : reply.lstLines) {
        if (line.compare(0, 7, "+CPINR:") != 0)
            continue;
        const size_t start = line.find_first_not_of(' ', 7);
        const size_t comma = line.find(',', start == std::string::npos ? line.size() : start);
        if (start == std::string::npos || comma == std::string::npos)
            continue;
        const std::string name = line.substr(start, comma - start);
        for (int kind = 0; kind < 2; ++kind) {
            for (int puk = 0; puk < 2; ++puk) {
                if (name == CpinrName(kind, puk != 0)) {
                    const int value = atoi(line.c_str() + comma + 1);
                    left[kind][puk] = value < 0 ? 0 : value > 255 ? 255 : value;
                }
            }
        }
    }
}

} // namespace

bool CAtSim::ReadNamedCounts(int (&left)[2][2], bool& allRefused)
{
    // A modem that knows only the named form answers one code at a time.
    allRefused = true;
    for (int kind = 0; kind < 2; ++kind) {
        for (int puk = 0; puk < 2; ++puk) {
            const AtReply reply = Run(at::CpinrQuery(CpinrName(kind, puk != 0)));
            if (reply.final == AtFinal::Timeout || reply.final == AtFinal::Gone)
                return false;
            allRefused = allRefused && IsRefusal(reply);
            if (reply.IsOk())
                ParseCounts(reply, left);
        }
    }
    return true;
}

bool CAtSim::ReadCounts()
{
    int form = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        form = m_nCpinr;
    }
    int left[2][2] = {{-1, -1}, {-1, -1}};
    if (form != kCpinrNamed) {
        const AtReply reply = Run(at::CpinrQuery(nullptr));
        if (IsRefusal(reply) && form == kCpinrUnknown) {
            form = kCpinrNamed; // the bare form refused: the named one may still be known
        } else if (IsRefusal(reply)) {
            return false;
        } else if (!reply.IsOk()) {
            return false;
        } else {
            ParseCounts(reply, left);
            form = kCpinrBare;
        }
    }
    bool allRefused = false;
    if (form == kCpinrNamed && !ReadNamedCounts(left, allRefused))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (left[0][0] < 0) {
        // No count of the PIN: the kept counts stay; a modem that refused
        // every form has no +CPINR.
        if (form == kCpinrNamed && allRefused && m_nCpinr == kCpinrUnknown)
            m_nCpinr = kCpinrNone;
        return false;
    }
    m_nCpinr = form;
    for (int kind = 0; kind < 2; ++kind) {
        for (int puk = 0; puk < 2; ++puk) {
            if (left[kind][puk] >= 0)
                m_nLeft[kind][puk] = left[kind][puk];
        }
    }
    m_bCountsFresh = true;
    return true;
}

int CAtSim::AttemptsLeft(int kind, bool puk)
{
    bool ask = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ask = m_nCpinr != kCpinrNone && !m_bCountsFresh;
    }
    if (ask)
        ReadCounts();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nLeft[kind][puk ? 1 : 0];
}

int CAtSim::KeptLeft(int kind, bool puk)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nLeft[kind][puk ? 1 : 0];
}

void CAtSim::Track(int kind, bool puk, const AtReply& reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A code sent may change the state and the counts: both are asked again.
    ForgetState();
    m_bCountsFresh = false;
    int& left = m_nLeft[kind][puk ? 1 : 0];
    if (reply.IsOk()) {
        NoteAccepted(kind, puk);
    } else if (reply.IsCme(dmp::kCmeWrongCode)) {
        if (left > 0)
            --left;
    } else if (reply.IsCme(dmp::kCmePukRequired) && !puk) {
        m_nLeft[kind][0] = 0;
    } else if (reply.IsCme(dmp::kCmeSimBlocked)) {
        m_nLeft[kind][0] = 0;
        m_nLeft[kind][1] = 0;
    }
}

void CAtSim::NoteAccepted(int kind, bool puk)
{
    m_nLeft[kind][0] = kFullPin;
    if (puk)
        m_nLeft[kind][1] = kFullPuk;
}

CAtSim::Before CAtSim::Remember(int kind, bool puk)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Before before;
    if (m_bStateKnown)
        before.state = m_lastState;
    if (m_bCountsFresh)
        before.nLeft = m_nLeft[kind][puk ? 1 : 0];
    before.nEnabled = m_nEnabled;
    return before;
}

CodeAnswer CAtSim::SettleByCount(int kind, bool puk, const Before& before, int wrongCodeError)
{
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        known = m_nCpinr != kCpinrNone;
    }
    // The modem's own count, read after the channel is back in step: one less
    // than before the code was sent means the card counted it as wrong.
    if (known && ReadCounts() && before.nLeft >= 0) {
        const int left = KeptLeft(kind, puk);
        if (left < before.nLeft)
            return Refused(wrongCodeError, left);
    }
    return Refused(dmp::kErrBusy, KeptLeft(kind, puk));
}

CodeAnswer CAtSim::Settle(int kind, bool puk, const AtReply& reply, const Before& before, EmuState asked, int enable)
{
    if (reply.final != AtFinal::Timeout) {
        if (!reply.IsOk())
            return Refused(FailureError(reply), AttemptsLeft(kind, puk));
        if (enable >= 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nEnabled = enable;
        }
        return CodeAnswer{true, 0, AttemptsLeft(kind, false)};
    }
    // No answer in time: whatever comes later is dropped, never taken as this
    // operation's. Matched answers to questions asked now tell what it did.
    if (asked != EmuState::Failed && before.state == asked) {
        int error = 0;
        const EmuState now = QueryState(error);
        if (now == EmuState::Busy || now == EmuState::Failed)
            return Refused(dmp::kErrBusy, KeptLeft(kind, puk)); // nothing more is sent to a modem out of step
        if (now == EmuState::Ready) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                NoteAccepted(kind, puk);
            }
            return CodeAnswer{true, 0, AttemptsLeft(kind, false)};
        }
        // The PIN's last attempt gone makes the card ask for the PUK, as its own answer says (12).
        const bool pukNow = asked == EmuState::Pin && now == EmuState::Puk;
        return SettleByCount(kind, puk, before, pukNow ? dmp::kCmePukRequired : dmp::kCmeWrongCode);
    }
    if (enable >= 0 && before.nEnabled >= 0 && before.nEnabled != enable) {
        // The lock now as asked, where it was not before: the code was taken.
        const AtReply lock = Run(at::ClckQuery(Facility::Sim));
        std::string value;
        if (lock.IsOk() && lock.Find("+CLCK", value) && (value == "1" || value == "0") &&
            (value == "1") == (enable == 1)) {
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                NoteAccepted(kind, puk);
                m_nEnabled = enable;
            }
            return CodeAnswer{true, 0, AttemptsLeft(kind, false)};
        }
        if (lock.final == AtFinal::Timeout || lock.final == AtFinal::Gone)
            return Refused(dmp::kErrBusy, KeptLeft(kind, puk));
    }
    return SettleByCount(kind, puk, before, dmp::kCmeWrongCode);
}

bool CAtSim::PinInfo(int kind, int& pinAttempts, int& pukAttempts, bool& enabled, int& error)
{
    if (kind != 0 && kind != 1) {
        error = dmp::kCmeBadParameters;
        return false;
    }
    if (kind == 0) {
        if (!PinEnabled(enabled, error))
            return false;
    } else {
        enabled = true;
    }
    pinAttempts = AttemptsLeft(kind, false);
    pukAttempts = AttemptsLeft(kind, true);
    error = 0;
    return true;
}

bool CAtSim::PinEnabled(bool& enabled, int& error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nEnabled >= 0) {
            enabled = m_nEnabled == 1;
            return true;
        }
    }
    const AtReply reply = Run(at::ClckQuery(Facility::Sim));
    std::string value;
    if (reply.IsOk() && reply.Find("+CLCK", value)) {
        enabled = value == "1";
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nEnabled = enabled ? 1 : 0;
        return true;
    }
    // Refused: a modem that will not tell while a code is asked. Then the PIN is on.
    int stateError = 0;
    const EmuState state = QueryState(stateError);
    if (state == EmuState::Pin || state == EmuState::Puk || state == EmuState::Blocked) {
        enabled = true;
        return true;
    }
    error = FailureError(reply);
    return false;
}

CodeAnswer CAtSim::Verify(int kind, const char* code)
{
    if (kind != 0 && kind != 1)
        return Refused(dmp::kCmeBadParameters, 0);
    const std::optional<CSimCode> pin = CSimCode::Pin(code);
    if (!pin)
        return Refused(dmp::kCmeWrongCode, KeptLeft(kind, false));
    // The PIN2 is proved by changing it to itself: the one standard command
    // that checks it whatever the card asks for.
    const Before before = Remember(kind, false);
    const AtReply reply = Run(kind == 0 ? at::CpinEnter(*pin) : at::Cpwd(Facility::Pin2, *pin, *pin));
    Track(kind, false, reply);
    // Only the PIN's verify changes what +CPIN? tells.
    return Settle(kind, false, reply, before, kind == 0 ? EmuState::Pin : EmuState::Failed);
}

CodeAnswer CAtSim::Unblock(int kind, const char* puk, const char* newCode)
{
    if (kind != 0 && kind != 1)
        return Refused(dmp::kCmeBadParameters, 0);
    const std::optional<CSimCode> key = CSimCode::Puk(puk);
    if (!key)
        return Refused(dmp::kCmeWrongCode, KeptLeft(kind, true));
    const std::optional<CSimCode> pin = CSimCode::Pin(newCode);
    if (!pin)
        return Refused(dmp::kCmeBadNewCode, KeptLeft(kind, true));
    const Before before = Remember(kind, true);
    const AtReply reply = Run(at::CpinUnblock(*key, *pin));
    Track(kind, true, reply);
    return Settle(kind, true, reply, before, kind == 0 ? EmuState::Puk : EmuState::Failed);
}

CodeAnswer CAtSim::Change(int kind, const char* oldCode, const char* newCode)
{
    if (kind != 0 && kind != 1)
        return Refused(dmp::kCmeBadParameters, 0);
    const std::optional<CSimCode> oldPin = CSimCode::Pin(oldCode);
    if (!oldPin)
        return Refused(dmp::kCmeWrongCode, KeptLeft(kind, false));
    const std::optional<CSimCode> newPin = CSimCode::Pin(newCode);
    if (!newPin)
        return Refused(dmp::kCmeBadNewCode, KeptLeft(kind, false));
    const Before before = Remember(kind, false);
    const AtReply reply = Run(at::Cpwd(kind == 0 ? Facility::Sim : Facility::Pin2, *oldPin, *newPin));
    Track(kind, false, reply);
    // No query tells that the code was changed: a late answer proves at most a wrong old code.
    return Settle(kind, false, reply, before, EmuState::Failed);
}

CodeAnswer CAtSim::SetPinEnabled(int kind, const char* code, bool enabled)
{
    if (kind != 0)
        return Refused(dmp::kCmeBadParameters, 0);
    const std::optional<CSimCode> pin = CSimCode::Pin(code);
    if (!pin)
        return Refused(dmp::kCmeWrongCode, KeptLeft(0, false));
    const Before before = Remember(0, false);
    const AtReply reply = Run(at::ClckSet(enabled, *pin));
    Track(0, false, reply);
    return Settle(0, false, reply, before, EmuState::Failed, enabled ? 1 : 0);
}

bool CAtSim::LockState(int& state, int& error)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nLock >= 0) {
            state = m_nLock;
            error = 0;
            return true;
        }
    }
    // 2: the network lock (PN) is on; 1: the SIM lock (PS); 0: neither.
    const AtReply network = Run(at::ClckQuery(Facility::Network));
    if (network.final == AtFinal::Gone || network.final == AtFinal::Timeout) {
        error = FailureError(network);
        return false;
    }
    std::string value;
    error = 0;
    if (network.IsOk() && network.Find("+CLCK", value) && value == "1") {
        state = 2;
    } else {
        const AtReply personal = Run(at::ClckQuery(Facility::SimPersonal));
        if (personal.final == AtFinal::Gone || personal.final == AtFinal::Timeout) {
            error = FailureError(personal);
            return false;
        }
        state = personal.IsOk() && personal.Find("+CLCK", value) && value == "1" ? 1 : 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nLock = state;
    return true;
}

int CAtSim::CardType()
{
    return CardTypeOf(Run(at::Plain(kMarkerCommand, kMarkerPrefix)));
}

int CardTypeOf(const AtReply& reply)
{
    // V.250 capabilities: +CGSM a GSM/UMTS modem (a SIM card), +CIS707 or
    // +CIS-856 without +CGSM a CDMA modem (a UIM card).
    std::string value;
    if (!reply.IsOk() || !reply.Find(kMarkerPrefix, value))
        return dmp::kCardTypeUndecided;
    if (value.find("+CGSM") != std::string::npos)
        return dmp::kCardTypeSim;
    if (value.find("+CIS707") != std::string::npos || value.find("+CIS-856") != std::string::npos)
        return dmp::kCardTypeUim;
    return dmp::kCardTypeUndecided;
}

// In "+CGMM: ACME K300" the search from index 6 finds the "A" at 7 and leaves "ACME K300". When
// only blanks follow the colon the start becomes value.size(), which gives an empty string where
// npos would make substr throw.
bool CAtSim::Model(std::string& model)
{
    const AtReply reply = Run(at::Plain("AT+CGMM"));
    std::string value;
    if (!reply.IsOk() || !LastLine(reply, value))
        return false;
    // "+CGMM: ACME K300" on some modems.
    if (value.compare(0, 6, "+CGMM:") == 0)
        value = value.substr(value.find_first_not_of(' ', 6) == std::string::npos ? value.size()
                                                                                  : value.find_first_not_of(' ', 6));
    if (value.empty())
        return false;
    model = value.substr(0, 127);
    return true;
}

bool CAtSim::Imsi(std::string& imsi)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_strImsi.empty()) {
            imsi = m_strImsi;
            return true;
        }
    }
    const AtReply reply = Run(at::Plain("AT+CIMI"));
    std::string value;
    if (!reply.IsOk() || !LastLine(reply, value) || value.size() > 15)
        return false;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
    }
    imsi = value;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strImsi = value;
    return true;
}

bool CAtSim::Restart()
{
    // The modem may drop the port before its OK arrives.
    StateMayHaveChanged();
    const AtReply reply = Run(at::Plain("AT+CFUN=1,1"));
    return reply.IsOk() || reply.final == AtFinal::Gone;
}

bool CAtSim::Offline()
{
    StateMayHaveChanged();
    return Run(at::Plain("AT+CFUN=4")).IsOk();
}

bool CAtSim::GprsDetach()
{
    return Run(at::Plain("AT+CGATT=0")).IsOk();
}

} // namespace atdev
