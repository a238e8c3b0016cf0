#include "AtSession.h"

#include "AtCommands.h"
#include "PortSetup.h"
#include "UniCommCodes.h"

namespace atdev {

CAtSession::CAtSession(std::unique_ptr<IAtPort> port, std::string portPath, int commandMs)
    : m_channel(std::move(port)), m_sim(m_channel, commandMs), m_strPortPath(std::move(portPath)),
      m_nCommandMs(commandMs), m_nCardType(dmp::kCardTypeUndecided)
{
}

bool CAtSession::Start()
{
    const PortSetup setup = SetUpPort(m_channel, m_nCommandMs);
    if (setup.bGone)
        return false;
    // A modem that ignores AT+CMEE=1 answers its errors as text, which is read as well.
    m_channel.Run(at::Plain("AT+CMEE=1"), m_nCommandMs);
    if (m_channel.IsGone())
        return false;
    // A modem that refused AT+GCAP does not tell its card type.
    if (setup.capabilities.IsOk())
        m_nCardType = CardTypeOf(setup.capabilities);
    else if (!m_channel.UsesFallbackMarker())
        m_nCardType = m_sim.CardType();
    return !m_channel.IsGone();
}

} // namespace atdev
