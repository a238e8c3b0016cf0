#include "MbnService.h"

#include "ConnectionManagerObject.h"
#include "InterfaceManagerObject.h"
#include "ServiceState.h"

namespace emumbn {

CMbnService::CMbnService(IMbnServiceHost& host) : m_pState(std::make_unique<CServiceState>(host)) {}
CMbnService::~CMbnService() = default;

IUnknown* CMbnService::NewInterfaceManager()
{
    return static_cast<IMbnInterfaceManager*>(new CInterfaceManagerObject(*m_pState));
}

IUnknown* CMbnService::NewConnectionManager()
{
    return new CConnectionManagerObject(*m_pState);
}

void CMbnService::AddInterface(const std::wstring& id, const emudev::SimCardConfig& card)
{
    m_pState->AddInterface(id, card);
}

void CMbnService::RemoveInterface(const std::wstring& id)
{
    m_pState->RemoveInterface(id);
}

void CMbnService::SetBehaviour(const std::wstring& id, const MbnBehaviour& behaviour)
{
    m_pState->SetBehaviour(id, behaviour);
}

bool CMbnService::ReadCard(const std::wstring& id, const std::function<void(const emudev::CSimCard&)>& read) const
{
    return m_pState->ReadCard(id, read);
}

void CMbnService::SetPinRequestHook(PinRequestHook hook)
{
    m_pState->SetPinRequestHook(std::move(hook));
}

void CMbnService::SetUnadviseHook(std::function<void()> hook)
{
    m_pState->SetUnadviseHook(std::move(hook));
}

void CMbnService::SetListFaults(const MbnListFaults& faults)
{
    m_pState->SetListFaults(faults);
}

void CMbnService::Clear()
{
    m_pState->Clear();
}

void CMbnService::ForgetSinks()
{
    for (IUnknown* sink : m_pState->TakeAllSinks())
        sink->Release();
}

MbnRequestRecord CMbnService::LastRequest() const
{
    return m_pState->LastRequest();
}

MbnServiceCounters CMbnService::Counters() const
{
    return m_pState->Counters();
}

void CMbnService::ResetTotals()
{
    m_pState->ResetTotals();
}

} // namespace emumbn
