/*
 * Runs a modem's command port: one thread reads bytes from the pty, cuts them into lines, has the
 * modem logic answer each and writes the answer back, altered by the faults set. Other threads
 * change the card, the faults or the port's life under the same mutex. The thread waits for input
 * without that mutex, so closing the port under it goes through a flag, a wake-up and a wait for
 * the thread to act. Restarts are two due times, which the thread's loop carries out between
 * reads.
 */
#include "AtModem.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace emuat {

namespace fs = std::filesystem;

constexpr int64_t kRestartDrainMs = 50;

AtFaults FaultsOf(const emuscenario::AtHabits& habits)
{
    // The faults that have no matching habit keep their defaults, that is, switched off.
    AtFaults faults;
    faults.nDelayMs = habits.nAnswerDelayMs;
    faults.nVanishAfterCommands = habits.nVanishAfterCommands;
    faults.lstLateTo = habits.lstLateTo;
    faults.bVerboseErrors = habits.bVerboseErrors;
    faults.bRefuseLockQuery = habits.bRefuseLockQuery;
    return faults;
}

CAtModem::CAtModem(const emuscenario::ModemConfig& config, std::string linkPath)
    : m_logic(config), m_strLinkPath(std::move(linkPath))
{
    SetFaults(FaultsOf(config.atHabits));
}

CAtModem::~CAtModem()
{
    Stop();
}

int64_t CAtModem::NowMs() const
{
    // The steady clock keeps the due times right when the system time is set.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool CAtModem::OpenPort()
{
    if (!m_pty.Open())
        return false;
    m_logic.PowerOn(NowMs());
    // Half a line or a held answer from the port before must not show up on the new one.
    m_strPartial.clear();
    m_strHeld.clear();
    if (!m_strLinkPath.empty()) {
        std::error_code ec;
        // An old link has to go first, as create_symlink does not replace one. Errors land in ec
        // and are ignored: the port also works without its link.
        fs::remove(m_strLinkPath, ec);
        fs::create_symlink(m_pty.Path(), m_strLinkPath, ec);
    }
    return true;
}

void CAtModem::ClosePort()
{
    if (!m_strLinkPath.empty()) {
        std::error_code ec;
        fs::remove(m_strLinkPath, ec);
    }
    m_pty.Close();
}

bool CAtModem::Start()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_thread.joinable())
            return true;
        // The port is opened before the thread starts, so PortPath has an answer as soon as Start
        // returns true.
        if (!OpenPort())
            return false;
    }
    m_bStop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CAtModem::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    // The thread can be waiting in two places: m_changed ends a slow answer in Serve, m_wake ends
    // the wait for input in Run. The join is made without the mutex, which the thread needs to
    // finish.
    m_changed.notify_all();
    m_wake.Signal();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pty.IsOpen())
        ClosePort();
    // The thread may have ended without serving a vanish; clearing the flag releases the caller
    // waiting in Vanish.
    m_bVanishAsked = false;
    m_changed.notify_all();
}

std::string CAtModem::PortPath()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pty.IsOpen() ? m_pty.Path() : std::string();
}

void CAtModem::SetFaults(const AtFaults& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = faults;
    m_logic.SetCpinrSupported(!faults.bNoCpinr);
    m_logic.SetVerboseErrors(faults.bVerboseErrors);
    m_logic.SetRefuseLockQuery(faults.bRefuseLockQuery);
    m_logic.SetLockList(!faults.bNoLockList);
    m_logic.SetRefuseGcap(faults.bRefuseGcap);
    m_logic.SetCpinrNamedOnly(faults.bCpinrNamedOnly);
    m_changed.notify_all(); // a slow answer under way takes the new delay
}

void CAtModem::Vanish()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Both due times are dropped, so a restart under way does not bring the port back.
    m_nRestartAtMs = -1;
    m_nCloseAtMs = -1;
    // With no thread there is nobody to wait for, and the serving thread would wait for itself
    // forever.
    if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) {
        ClosePort();
        return;
    }
    // The thread closes it: it may be waiting on the pty's descriptor now.
    m_bVanishAsked = true;
    m_changed.notify_all();
    m_wake.Signal();
    m_changed.wait(lock, [&] { return !m_bVanishAsked; });
}

void CAtModem::SendUrc(const std::string& line)
{
    // Serve holds the mutex while it writes an answer, so this line comes before or after the
    // answer's text, not inside it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pty.Write("\r\n" + line + "\r\n");
}

void CAtModem::RemoveSim()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logic.Card().Remove();
    m_pty.Write("\r\n+CPIN: NOT INSERTED\r\n");
}

void CAtModem::InsertSim()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_logic.Card().Insert();
    m_logic.Card().PowerOn();
    const bool pin = m_logic.Card().State() == emudev::CodeState::PinRequired;
    m_pty.Write(pin ? "\r\n+CPIN: SIM PIN\r\n" : "\r\n+CPIN: READY\r\n");
}

std::vector<std::string> CAtModem::Commands()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lstCommands;
}

int CAtModem::CommandCount()
{
    return m_nCommands.load();
}

emudev::CodeState CAtModem::CardState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_logic.Card().State();
}

int CAtModem::RunDueSteps()
{
    // The close comes before the reopening, so when both are due in one pass the old port goes
    // first. At 1000, with the close due at 1050 and the reopening at 3050, the result is 50; at
    // 1050, once closed, it is 2000.
    if (m_bVanishAsked) {
        ClosePort();
        m_bVanishAsked = false;
        m_changed.notify_all();
    }
    const int64_t now = NowMs();
    if (m_nCloseAtMs >= 0 && now >= m_nCloseAtMs) {
        m_nCloseAtMs = -1;
        ClosePort();
    }
    if (!m_pty.IsOpen() && m_nRestartAtMs >= 0 && now >= m_nRestartAtMs) {
        m_nRestartAtMs = -1;
        if (OpenPort())
            ++m_nRestarts;
    }
    int64_t next = -1;
    for (const int64_t at : {m_nCloseAtMs, m_nRestartAtMs}) {
        if (at >= 0 && (next < 0 || at < next))
            next = at;
    }
    return next < 0 ? -1 : static_cast<int>(std::max<int64_t>(next - now, 0));
}

void CAtModem::Run()
{
    while (!m_bStop) {
        int waitMs = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            waitMs = RunDueSteps();
        }
        // Without the lock: others write to the pty meanwhile, and wake this
        // thread to close it or to stop.
        const bool readable = m_pty.WaitReadable(m_wake.Fd(), waitMs);
        m_wake.Drain();
        std::string bytes;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A vanish may have been asked during the wait; the next pass carries it out before
            // anything more is read.
            if (!readable || m_bVanishAsked || !m_pty.ReadNow(bytes))
                continue;
        }
        for (char c : bytes) {
            // Either character ends a line, so CR LF gives an empty second line, which is skipped.
            // A line cut between two reads goes on in m_strPartial.
            if (c == '\r' || c == '\n') {
                std::string line;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    line.swap(m_strPartial);
                }
                if (!line.empty())
                    Serve(line);
            } else {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Further characters are dropped, but the line still ends at its terminator and is
                // served with its first 4096.
                if (m_strPartial.size() < 4096)
                    m_strPartial.push_back(c);
            }
        }
    }
}

bool CAtModem::HoldsBack(const std::string& line)
{
    for (auto it = m_faults.lstLateTo.begin(); it != m_faults.lstLateTo.end(); ++it) {
        if (line.compare(0, it->size(), *it) == 0) {
            // Each text works once; to hold back two commands it must be in the list twice.
            m_faults.lstLateTo.erase(it);
            return true;
        }
    }
    return false;
}

void CAtModem::Serve(const std::string& line)
{
    AtFaults faults;
    AtAnswer answer;
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pty.IsOpen())
            return;
        m_lstCommands.push_back(line);
        m_nCommands.store(static_cast<int>(m_lstCommands.size()));
        faults = m_faults;
        if (m_logic.Echo())
            m_pty.Write(line + "\r");
        // The command is recorded but does not reach the logic, so it changes nothing in the
        // modem.
        if (faults.bSilent || (!faults.strSilentFor.empty() && line.rfind(faults.strSilentFor, 0) == 0)) {
            ++m_nWithheld;
            return;
        }
        answer = m_logic.Answer(line, NowMs());
        held = HoldsBack(line);
        if (held) {
            // Its answer comes with the next command's: after that command has been received.
            m_strHeld += answer.strText;
            answer.strText.clear();
        } else {
            answer.strText.insert(0, m_strHeld);
            m_strHeld.clear();
        }
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // A slow answer: a vanish or a stop asked meanwhile ends the wait, and the
    // delay set meanwhile is the one that counts (a test lets a slow answer
    // go once the module has given up on it).
    if (faults.nDelayMs > 0) {
        const auto since = std::chrono::steady_clock::now();
        while (!m_bStop && !m_bVanishAsked) {
            // The due time is counted from the start of the wait: when a delay of 5000 is set to 0
            // after 1200 ms, the answer goes at once. The wait releases the mutex, which lets
            // SetFaults, Vanish and Stop in.
            const auto due = since + std::chrono::milliseconds(m_faults.nDelayMs);
            if (std::chrono::steady_clock::now() >= due)
                break;
            m_changed.wait_until(lock, due);
        }
    }
    if (!m_pty.IsOpen() || m_bStop || m_bVanishAsked)
        return;
    std::string text = answer.strText;
    if (faults.bUrcInAnswer && text.size() > 3) {
        // Starting at size - 3 skips the closing CR LF and finds the one before the last line. The
        // text then stands ahead of the final code: for CR LF OK CR LF the position is 0.
        const size_t last = text.rfind("\r\n", text.size() - 3);
        text.insert(last == std::string::npos ? 0 : last, "\r\n+CPIN: SIM PIN");
    }
    if (faults.bGarbage)
        m_pty.Write(std::string("\x01\xfe~#garbage\x7f", 12) + "\r\n");
    if (faults.bLongLine)
        m_pty.Write("\r\n" + std::string(5000, 'L') + "\r\n");
    if (held) {
        // counted after the stray bytes written for it
        ++m_nWithheld;
    } else if (text.empty()) {
        // nothing to write
    } else if (faults.bCutLine && text.size() > 4) {
        // An OK answer of 6 characters is cut after the O. The mutex is held over the pause, so no
        // other write gets between the halves.
        m_pty.Write(text.substr(0, text.size() / 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        m_pty.Write(text.substr(text.size() / 2));
    } else {
        m_pty.Write(text);
    }
    ++m_nAnswers;
    if (answer.action == AtAction::Restart) {
        // The answer drains before the port drops: a hang-up flushes what is unread.
        m_nCloseAtMs = NowMs() + kRestartDrainMs;
        m_nRestartAtMs = m_nCloseAtMs + m_logic.Config().nRestartMs;
    }
    // The count takes in all lines received since the modem was made, withheld ones too. With 3,
    // the third command is still answered before the port goes.
    if (faults.nVanishAfterCommands >= 0 && static_cast<int>(m_lstCommands.size()) >= faults.nVanishAfterCommands)
        ClosePort();
}

} // namespace emuat
