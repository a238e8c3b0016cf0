// A modem in use: its command port held open, the channel on it and its SIM
// operations. Shared, so that a call under way keeps it alive while the
// modem is unplugged; the channel then answers Gone.
#pragma once

#include <memory>
#include <string>

#include "AtChannel.h"
#include "AtSim.h"

namespace atdev {

class CAtSession {
public:
    CAtSession(std::unique_ptr<IAtPort> port, std::string portPath, int commandMs = kDefaultCommandMs);

    // Sets the port up (SetUpPort), asks for numbered errors (AT+CMEE=1) and
    // reads the card type from the modem's capabilities. False when the port
    // has gone.
    bool Start();

    CAtChannel& Channel() { return m_channel; }
    CAtSim& Sim() { return m_sim; }
    const std::string& PortPath() const { return m_strPortPath; }
    // Read once when the session starts (+GCAP).
    int CardType() const { return m_nCardType; }
    void SetCardType(int type) { m_nCardType = type; }

private:
    CAtChannel m_channel;
    CAtSim m_sim;
    std::string m_strPortPath;
    int m_nCommandMs;
    int m_nCardType;
};

// Where the command object finds the modem in use.
class ISessionSource {
public:
    virtual ~ISessionSource() = default;
    virtual std::shared_ptr<CAtSession> CurrentSession() = 0;
};

} // namespace atdev
