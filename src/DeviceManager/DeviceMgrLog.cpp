// Logging of the device manager through the host's log service.
#include "DeviceMgrImpl.h"

#include "HostServices.h"

void CDeviceMgrImpl::Log(int level, int line, const char* message) noexcept
{
    // The host pointer is loaded anew for each message: null until SetHost stores one, which the
    // next message then picks up.
    LogMessage(m_pHost.load(), level, kLogFileDeviceMgr, line, message);
}

void CDeviceMgrImpl::Log(int level, int line, const std::string& message) noexcept
{
    LogMessage(m_pHost.load(), level, kLogFileDeviceMgr, line, message);
}

void CDeviceMgrImpl::LogOrTrace(const char* routine, int level, int line, const char* message) noexcept
{
    // The routine name goes along for the trace-file fallback.
    LogMessageOrTrace(m_pHost.load(), routine, level, kLogFileDeviceMgr, line, message);
}
