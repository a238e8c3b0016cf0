// The two event sinks of the Mobile Broadband code: interface removal and
// PIN completion. They only store values and set their kernel events.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "MbnApi.h"

class CMbnBase;

class CMbnInterfaceManagerEvents : public IMbnInterfaceManagerEvents {
public:
    explicit CMbnInterfaceManagerEvents(CMbnBase* owner);
    virtual ~CMbnInterfaceManagerEvents();
    CMbnInterfaceManagerEvents(const CMbnInterfaceManagerEvents&) = delete;
    CMbnInterfaceManagerEvents& operator=(const CMbnInterfaceManagerEvents&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE OnInterfaceArrival(IMbnInterface* newInterface) override;
    HRESULT STDMETHODCALLTYPE OnInterfaceRemoval(IMbnInterface* oldInterface) override;

    HANDLE GetEvent() const { return m_hEvent; }
    // The owner is going away: a notice still on its way must not reach it.
    void DetachOwner();

private:
    HANDLE m_hEvent;
    std::atomic<LONG> m_lRef{0};
    CMbnBase* m_pOwner;
    std::mutex m_ownerMutex; // held while a removal notice uses the owner
};

class CMbnPinEvents : public IMbnPinEvents {
public:
    CMbnPinEvents();
    virtual ~CMbnPinEvents();
    CMbnPinEvents(const CMbnPinEvents&) = delete;
    CMbnPinEvents& operator=(const CMbnPinEvents&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE OnEnableComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestId,
                                               HRESULT status) override;
    HRESULT STDMETHODCALLTYPE OnDisableComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestId,
                                                HRESULT status) override;
    HRESULT STDMETHODCALLTYPE OnEnterComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestId,
                                              HRESULT status) override;
    HRESULT STDMETHODCALLTYPE OnChangeComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestId,
                                               HRESULT status) override;
    HRESULT STDMETHODCALLTYPE OnUnblockComplete(IMbnPin* pin, MBN_PIN_INFO* pinInfo, ULONG requestId,
                                                HRESULT status) override;

    HANDLE GetEvent() const { return m_hEvent; }
    HRESULT GetOperationStatus() const { return m_hrStatus.load(); }
    unsigned char GetAttemptsRemaining() const { return m_byAttemptsRemaining.load(); }
    void ResetOperationStatus() { m_hrStatus.store(S_FALSE); }

private:
    void Complete(HRESULT status, const MBN_PIN_INFO* pinInfo);

    std::atomic<LONG> m_lRef{0};
    HANDLE m_hEvent;
    std::atomic<HRESULT> m_hrStatus{S_FALSE};
    std::atomic<unsigned char> m_byAttemptsRemaining{0};
};
