// The removal sink and the PIN completion sink.
#include "MbnEvents.h"

#include "MbnBase.h"
#include "Platform/ComPtr.h"
#include "Platform/KernelEvent.h"

CMbnInterfaceManagerEvents::CMbnInterfaceManagerEvents(CMbnBase* owner)
    : m_hEvent(platform::CreateEventW(false, false)), m_pOwner(owner)
{
}

CMbnInterfaceManagerEvents::~CMbnInterfaceManagerEvents()
{
    if (m_hEvent)
        platform::CloseHandle(m_hEvent);
}

HRESULT CMbnInterfaceManagerEvents::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMbnInterfaceManagerEvents) {
        *object = static_cast<IMbnInterfaceManagerEvents*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CMbnInterfaceManagerEvents::AddRef()
{
    return static_cast<ULONG>(++m_lRef);
}

ULONG CMbnInterfaceManagerEvents::Release()
{
    const LONG count = --m_lRef;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT CMbnInterfaceManagerEvents::OnInterfaceArrival(IMbnInterface*)
{
    return S_OK;
}

HRESULT CMbnInterfaceManagerEvents::OnInterfaceRemoval(IMbnInterface* oldInterface)
{
    {
        std::lock_guard<std::mutex> lock(m_ownerMutex);
        if (m_pOwner) {
            platform::ComPtr<IMbnConnection> connection;
            if (SUCCEEDED(m_pOwner->GetMbnConnection(connection.Receive())) && connection) {
                platform::ScopedBstr ownId;
                if (SUCCEEDED(connection->get_InterfaceID(ownId.Receive()))) {
                    platform::ScopedBstr removedId;
                    if (oldInterface)
                        oldInterface->get_InterfaceID(removedId.Receive());
                    if (platform::VarBstrCmp(ownId.Get(), removedId.Get(), LOCALE_USER_DEFAULT, 0) != VARCMP_EQ)
                        return S_OK; // another modem went away
                }
            }
        }
    }
    if (m_hEvent)
        platform::SetEvent(m_hEvent);
    return S_OK;
}

void CMbnInterfaceManagerEvents::DetachOwner()
{
    std::lock_guard<std::mutex> lock(m_ownerMutex);
    m_pOwner = nullptr;
}

CMbnPinEvents::CMbnPinEvents() : m_hEvent(platform::CreateEventW(false, false)) {}

CMbnPinEvents::~CMbnPinEvents()
{
    if (m_hEvent)
        platform::CloseHandle(m_hEvent);
}

HRESULT CMbnPinEvents::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMbnPinEvents) {
        *object = static_cast<IMbnPinEvents*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CMbnPinEvents::AddRef()
{
    return static_cast<ULONG>(++m_lRef);
}

ULONG CMbnPinEvents::Release()
{
    const LONG count = --m_lRef;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

void CMbnPinEvents::Complete(HRESULT status, const MBN_PIN_INFO* pinInfo)
{
    m_hrStatus.store(status);
    if (pinInfo)
        m_byAttemptsRemaining.store(static_cast<unsigned char>(pinInfo->attemptsRemaining & 0xFF));
    if (m_hEvent)
        platform::SetEvent(m_hEvent);
}

HRESULT CMbnPinEvents::OnEnableComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT status)
{
    Complete(status, nullptr);
    return S_OK;
}

HRESULT CMbnPinEvents::OnDisableComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT status)
{
    Complete(status, nullptr);
    return S_OK;
}

HRESULT CMbnPinEvents::OnEnterComplete(IMbnPin*, MBN_PIN_INFO* pinInfo, ULONG, HRESULT status)
{
    Complete(status, pinInfo);
    return S_OK;
}

HRESULT CMbnPinEvents::OnChangeComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT status)
{
    Complete(status, nullptr);
    return S_OK;
}

HRESULT CMbnPinEvents::OnUnblockComplete(IMbnPin*, MBN_PIN_INFO* pinInfo, ULONG, HRESULT status)
{
    Complete(status, pinInfo);
    return S_OK;
}
