#include "AtSession.h"

#include "UniCommCodes.h"

namespace atdev {

CAtSession::CAtSession(std::unique_ptr<IAtPort> port, std::string portPath, int commandMs)
    : m_channel(std::move(port)), m_sim(m_channel, commandMs), m_strPortPath(std::move(portPath)),
      m_nCardType(dmp::kCardTypeUndecided)
{
}

} // namespace atdev
