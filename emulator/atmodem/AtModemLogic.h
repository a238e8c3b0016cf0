// What an emulated modem answers to one AT command line, from its scenario
// configuration and the one SIM card model (CSimCard). The card's result
// codes are already +CME ERROR numbers and are sent as they are.
#pragma once

#include <cstdint>
#include <string>

#include "Scenario.h"
#include "SimCard.h"

namespace emuat {

// What the command asked the modem itself to do besides answering.
enum class AtAction { None, Restart };

struct AtAnswer {
    std::string strText; // the lines to send, each with CR LF, the final code last
    AtAction action = AtAction::None;
};

class CAtModemLogic {
public:
    explicit CAtModemLogic(const emuscenario::ModemConfig& config);

    // nowMs: the modem's own time, for the SIM's start-up delay.
    AtAnswer Answer(const std::string& line, int64_t nowMs);

    // The modem powers up (start, restart): an enabled PIN is asked anew.
    void PowerOn(int64_t nowMs);
    void SetCpinrSupported(bool supported) { m_bCpinr = supported; }
    void SetVerboseErrors(bool verbose) { m_bVerboseErrors = verbose; }
    void SetRefuseLockQuery(bool refuse) { m_bRefuseLockQuery = refuse; }
    void SetLockList(bool listed) { m_bLockList = listed; }
    // AT+GCAP answered ERROR, as by a modem that does not know it.
    void SetRefuseGcap(bool refuse) { m_bRefuseGcap = refuse; }
    // +CPINR answers only when asked for one code by name (AT+CPINR="SIM PIN").
    void SetCpinrNamedOnly(bool namedOnly) { m_bCpinrNamedOnly = namedOnly; }
    bool Echo() const { return m_bEcho; }
    // False while the modem gives numeric result codes (V0).
    bool Words() const { return m_bWords; }

    emudev::CSimCard& Card() { return m_card; }
    int LockState() const { return m_nLockState; }
    int Functionality() const { return m_nFun; }
    bool Attached() const { return m_bAttached; }
    const emuscenario::ModemConfig& Config() const { return m_config; }

private:
    AtAnswer AnswerInWords(const std::string& line, int64_t nowMs);
    // E0, E1, V0, V1 one after another ("ATE0V1"); false for anything else.
    bool BasicSettings(const std::string& line);
    std::string Numeric(const std::string& text) const;
    std::string Cme(int code) const;
    AtAnswer Cpin(const std::string& args, int64_t nowMs);
    AtAnswer Cpinr(const std::string& args);
    AtAnswer Clck(const std::string& args);
    AtAnswer Cpwd(const std::string& args);
    AtAnswer Cfun(const std::string& args);
    std::string CodeLine(const emudev::CodeResult& result) const;
    bool SimStarting(int64_t nowMs) const;

    emuscenario::ModemConfig m_config;
    emudev::CSimCard m_card;
    int m_nLockState;
    int64_t m_nPowerOnMs = 0;
    bool m_bEcho = true;
    bool m_bWords = true;
    bool m_bCpinr = true;
    bool m_bVerboseErrors = false;
    bool m_bRefuseLockQuery = false;
    bool m_bLockList = true;
    bool m_bRefuseGcap = false;
    bool m_bCpinrNamedOnly = false;
    int m_nCmee = 0; // AT+CMEE=n
    int m_nFun = 1;
    bool m_bAttached = true;
};

} // namespace emuat
