// An emulated modem on a pty with an AT session on its port, as the AT
// module holds one for the modem in use.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AtCommandObject.h"
#include "AtModem.h"
#include "AtSession.h"
#include "SerialPort.h"

namespace attest {

// StartModem builds the chain from the emulator through a serial port to a session, and puts that
// session into the source from which the command object gets it. Until StartModem has run, the
// source holds a null session, so Session() and commands must come after it.
inline emuscenario::ModemConfig AcmeModem()
{
    emuscenario::ModemConfig config;
    config.strDeviceId = "ACME K300";
    config.iPort = 3;
    config.bPinEnabled = true;
    config.strPin = "2468";
    config.strPuk = "24681357";
    config.strPin2 = "1357";
    return config;
}

class SessionSource : public atdev::ISessionSource {
public:
    std::shared_ptr<atdev::CAtSession> CurrentSession() override { return m_pSession; }
    std::shared_ptr<atdev::CAtSession> m_pSession;
};

class AtModemFixture : public ::testing::Test {
protected:
    // Faults are set before Start so that they apply from the first command. An ASSERT here only
    // leaves this method; the calling test goes on unless it checks for the failure.
    void StartModem(const emuscenario::ModemConfig& config, const emuat::AtFaults& faults = emuat::AtFaults(),
                    int commandMs = 5000)
    {
        m_pModem = std::make_unique<emuat::CAtModem>(config);
        m_pModem->SetFaults(faults);
        ASSERT_TRUE(m_pModem->Start());
        auto port = std::make_unique<atdev::CSerialPort>();
        ASSERT_EQ(port->Open(m_pModem->PortPath()), atdev::PortOpen::Ok);
        m_source.m_pSession = std::make_shared<atdev::CAtSession>(std::move(port), m_pModem->PortPath(), commandMs);
        m_source.m_pSession->Channel().SetTrace([this](const std::string& text) { m_lstTrace.push_back(text); });
    }

    atdev::CAtSession& Session() { return *m_source.m_pSession; }

    std::unique_ptr<emuat::CAtModem> m_pModem;
    SessionSource m_source;
    // Built from m_source, which must therefore stay declared above it.
    atdev::CAtCommandObject m_command{m_source};
    std::vector<std::string> m_lstTrace;
};

} // namespace attest
