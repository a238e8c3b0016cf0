#include "DeviceMgrPluginImpl.h"

#include <new>

#include "DeviceMgrImpl.h"
#include "HostServices.h"
#include "InstallationCheck.h"
#include "MultiDeviceMgrImpl.h"

namespace {
CDeviceMgrPluginImpl* g_pPlugin = nullptr; // the host calls the plug-in from one thread
} // namespace

CDeviceMgrPluginImpl::CDeviceMgrPluginImpl() = default;
CDeviceMgrPluginImpl::~CDeviceMgrPluginImpl() = default;

CDeviceMgrPluginImpl* CDeviceMgrPluginImpl::Create()
{
    if (g_pPlugin)
        return g_pPlugin;
    try {
        g_pPlugin = new (std::nothrow) CDeviceMgrPluginImpl();
    } catch (...) {
        g_pPlugin = nullptr;
    }
    return g_pPlugin;
}

CDeviceMgrPluginImpl* CDeviceMgrPluginImpl::Instance()
{
    return g_pPlugin;
}

void CDeviceMgrPluginImpl::Release()
{
    try {
        // The multi-device manager goes first: it is subscribed to the device manager.
        m_pMultiDeviceMgr.reset();
        m_pDeviceMgr.reset();
    } catch (...) {
    }
    if (g_pPlugin == this)
        g_pPlugin = nullptr;
    delete this;
}

void CDeviceMgrPluginImpl::ReportSetupProblems()
{
    // Once per device manager: a missing file is read again at every use,
    // and a log record for each use would bury everything else.
    // A failure here (out of memory) must not fail the interface request.
    try {
        std::vector<std::string> problems;
        if (!m_pDeviceMgr->SetupProblem().empty())
            problems.push_back(m_pDeviceMgr->SetupProblem());
        for (std::string& problem : MissingInstallationFiles())
            problems.push_back(std::move(problem));
        ReportInstallationProblems(m_pHost, problems);
    } catch (...) {
    }
}

void CDeviceMgrPluginImpl::SetHost(IPluginHost* host)
{
    m_pHost = host;
    SetModuleHost(host);
}

bool CDeviceMgrPluginImpl::Initialize()
{
    m_nLastError = 0;
    return true;
}

bool CDeviceMgrPluginImpl::GetInterface(int number, IBaseInterface** out)
{
    try {
        if (number == dmp::kInterfaceDeviceMgr) {
            if (!m_pDeviceMgr) {
                m_pDeviceMgr.reset(new (std::nothrow) CDeviceMgrImpl());
                if (m_pDeviceMgr) {
                    m_pDeviceMgr->SetHost(m_pHost);
                    ReportSetupProblems();
                }
            }
            if (out)
                *out = m_pDeviceMgr.get();
            m_nLastError = 0;
            return true;
        }
        if (number == dmp::kInterfaceMultiDeviceMgr) {
            if (!m_pDeviceMgr) {
                IBaseInterface* ignored = nullptr;
                static_cast<IBasePlugin*>(this)->GetInterface(dmp::kInterfaceDeviceMgr, &ignored);
            }
            // Without a device manager the constructor throws: the request
            // fails below and leaves *out and the last error as they were.
            if (!m_pMultiDeviceMgr)
                m_pMultiDeviceMgr.reset(new (std::nothrow) CMultiDeviceMgrImpl(m_pDeviceMgr.get()));
            // The manager could not be allocated: the request fails like an
            // unknown number, and no host is handed to a missing manager.
            if (!m_pMultiDeviceMgr) {
                if (out)
                    *out = nullptr;
                m_nLastError = -1;
                return false;
            }
            m_pMultiDeviceMgr->SetHost(m_pHost);
            if (out)
                *out = m_pMultiDeviceMgr.get();
            m_nLastError = 0;
            return true;
        }
        if (out)
            *out = nullptr;
        m_nLastError = -1;
        return false;
    } catch (...) {
        return false;
    }
}

int CDeviceMgrPluginImpl::Uninitialize()
{
    m_nLastError = 0;
    return 1;
}

const char* CDeviceMgrPluginImpl::GetPluginId()
{
    m_nLastError = 0;
    return kPluginId;
}

int CDeviceMgrPluginImpl::GetPluginVersion()
{
    m_nLastError = 0;
    return kPluginVersion;
}

const char* CDeviceMgrPluginImpl::GetPluginName()
{
    m_nLastError = 0;
    return kPluginName;
}
