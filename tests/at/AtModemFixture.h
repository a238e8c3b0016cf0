// An emulated modem on a pty with an AT session on its port, as the AT
// module holds one for the modem in use.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AtCommandObject.h"
#include "AtModem.h"
#include "AtSession.h"
#include "Platform/Clock.h"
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

// The modem's port with the module's limits in virtual time: a limit passes
// only once the modem has left a command without its answer (silent, or held
// back), and then at once, the clock moving on by the whole limit. An answer
// the modem gives is thus always in time and one it withholds always late,
// however slow the machine: "late" means after the module has seen its limit
// pass, never after some real time.
class WithheldLimitPort : public atdev::IAtPort {
public:
    WithheldLimitPort(std::unique_ptr<atdev::IAtPort> port, emuat::CAtModem& modem, platform::VirtualClock& clock,
                      int limitMs)
        : m_pPort(std::move(port)), m_modem(modem), m_clock(clock), m_nLimitMs(limitMs), m_nSeen(modem.WithheldCount())
    {
    }

    atdev::PortIo Write(const std::string& data, int timeoutMs) override { return m_pPort->Write(data, timeoutMs); }

    // The channel waits in slices: the time asked for is only the slice's.
    atdev::PortIo Read(std::string& out, int /*timeoutMs*/) override
    {
        // A module that waits for an answer nobody withholds fails the test
        // after a real minute instead of hanging it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // Counted before the port is read: what the modem wrote for the
            // command it withholds is read first.
            const int withheld = m_modem.WithheldCount();
            const atdev::PortIo io = m_pPort->Read(out, kSliceMs);
            if (io != atdev::PortIo::Timeout)
                return io;
            if (withheld > m_nSeen || std::chrono::steady_clock::now() > end) {
                m_nSeen = withheld;
                m_clock.Advance(m_nLimitMs);
                return atdev::PortIo::Timeout;
            }
        }
    }

private:
    static constexpr int kSliceMs = 5;
    std::unique_ptr<atdev::IAtPort> m_pPort;
    emuat::CAtModem& m_modem;
    platform::VirtualClock& m_clock;
    int m_nLimitMs;
    int m_nSeen; // withheld answers whose limit has been let pass
};

class AtModemFixture : public ::testing::Test {
protected:
    void StartModem(const emuscenario::ModemConfig& config, const emuat::AtFaults& faults = emuat::AtFaults(),
                    int commandMs = 5000)
    {
        m_pModem = std::make_unique<emuat::CAtModem>(config);
        m_pModem->SetFaults(faults);
        ASSERT_TRUE(m_pModem->Start());
        auto port = std::make_unique<atdev::CSerialPort>();
        ASSERT_EQ(port->Open(m_pModem->PortPath()), atdev::PortOpen::Ok);
        OpenSession(std::move(port), commandMs);
    }

    // As StartModem, with the limits in virtual time (WithheldLimitPort): for
    // tests of answers that do not come, or come late.
    void StartModemOnVirtualTime(const emuscenario::ModemConfig& config,
                                 const emuat::AtFaults& faults = emuat::AtFaults(), int commandMs = 5000)
    {
        if (!m_pClock)
            m_pClock = std::make_unique<platform::ScopedVirtualClock>();
        m_pModem = std::make_unique<emuat::CAtModem>(config);
        m_pModem->SetFaults(faults);
        ASSERT_TRUE(m_pModem->Start());
        auto port = std::make_unique<atdev::CSerialPort>();
        ASSERT_EQ(port->Open(m_pModem->PortPath()), atdev::PortOpen::Ok);
        OpenSession(std::make_unique<WithheldLimitPort>(std::move(port), *m_pModem, m_pClock->Clock(), commandMs),
                    commandMs);
    }

    atdev::CAtSession& Session() { return *m_source.m_pSession; }

    // Declared first: the clock outlives the session whose limits it keeps.
    std::unique_ptr<platform::ScopedVirtualClock> m_pClock;
    std::unique_ptr<emuat::CAtModem> m_pModem;
    SessionSource m_source;
    // Built from m_source, which must therefore stay declared above it.
    atdev::CAtCommandObject m_command{m_source};
    std::vector<std::string> m_lstTrace;

private:
    void OpenSession(std::unique_ptr<atdev::IAtPort> port, int commandMs)
    {
        const std::string path = m_pModem->PortPath();
        m_source.m_pSession = std::make_shared<atdev::CAtSession>(std::move(port), path, commandMs);
        m_source.m_pSession->Channel().SetTrace([this](const std::string& text) { m_lstTrace.push_back(text); });
    }
};

} // namespace attest
