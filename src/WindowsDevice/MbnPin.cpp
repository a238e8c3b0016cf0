// CMbnPin: the SIM PIN operations of a WWAN modem, each turned from the
// API's asynchronous request into a blocking call.
#include <memory>
#include <new>

#include "DeviceMgrPluginSdk.h"
#include "MbnPin.h"
#include "MbnSupport.h"
#include "Platform/KernelEvent.h"

namespace {
constexpr DWORD kRequestWaitMs = 30000;
constexpr int kCodeUnblockDenied = dmp::kPinResultUnblockDenied;
constexpr int kCodeNoPinObject = dmp::kPinResultNoPinObject;
constexpr int kCodeRequestRefused = dmp::kPinResultRequestRefused;
} // namespace

CMbnPin::CMbnPin()
{
    MbnLog(4, __LINE__, "CMbnPin::CMbnPin()");
}

CMbnPin::~CMbnPin()
{
    UnadvisePinEvents();
    UnadviseInterfaceMgrEvents();
    m_pPinConnectionPoint.Reset();
    DropPinSink(); // still held only when its unadvise failed
}

void CMbnPin::DropPinSink()
{
    if (!m_pMbnPinEvents)
        return;
    CMbnPinEvents* sink = m_pMbnPinEvents;
    m_pMbnPinEvents = nullptr;
    sink->Release();
}

HRESULT CMbnPin::InitOnWorker()
{
    HRESULT hr = InitInterfaceMgr();
    if (SUCCEEDED(hr))
        hr = InitConnectionMgr();
    if (SUCCEEDED(hr))
        hr = AdvisePinEvents();
    if (SUCCEEDED(hr))
        hr = AdviseInterfaceMgrEvents();
    return hr;
}

int32_t CMbnPin::UninitEvents()
{
    UnadvisePinEvents();
    UnadviseInterfaceMgrEvents();
    return 0;
}

HRESULT CMbnPin::AdvisePinEvents()
{
    if (!m_pMbnInterfaceManager) {
        const HRESULT hr = InitInterfaceMgr();
        if (FAILED(hr))
            return hr;
    }
    if (!m_pMbnPinEvents) {
        std::unique_ptr<CMbnPinEvents> sink(new (std::nothrow) CMbnPinEvents());
        if (!sink)
            return E_FAIL;
        void* unknown = nullptr;
        const HRESULT hr = sink->QueryInterface(IID_IUnknown, &unknown);
        if (FAILED(hr)) {
            MbnDebug(L" QueryInterface IID_IUnknown from m_pMbnPinEvents failed.\n");
            return hr;
        }
        m_pMbnPinEvents = sink.release(); // the reference just taken is ours
    }
    return AdviseConnectionPoint(m_pMbnInterfaceManager.Get(), IID_IMbnPinEvents, m_pMbnPinEvents,
                                 m_pPinConnectionPoint.Receive(), &m_dwPinCookie);
}

HRESULT CMbnPin::UnadvisePinEvents()
{
    if (!m_pPinConnectionPoint)
        return E_FAIL;
    const HRESULT hr = m_pPinConnectionPoint->Unadvise(m_dwPinCookie);
    if (FAILED(hr)) {
        MbnDebug(L"m_pConnectionPoint->Unadvise failed.\n ");
        return hr;
    }
    if (!m_pMbnPinEvents)
        return E_FAIL;
    CMbnPinEvents* sink = m_pMbnPinEvents;
    m_pMbnPinEvents = nullptr;
    return sink->Release() == 0 ? S_OK : E_FAIL;
}

HRESULT CMbnPin::GetPin(unsigned char kind, IMbnPin** pin)
{
    if (!pin)
        return E_POINTER;
    *pin = nullptr;
    platform::ComPtr<IMbnInterface> mbnInterface;
    HRESULT hr = GetMbnInterface(mbnInterface.Receive());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IMbnPinManager> manager;
    hr = mbnInterface->QueryInterface(IID_IMbnPinManager, manager.ReceiveVoid());
    if (hr != S_OK || !manager) {
        manager.Detach();
        return FAILED(hr) ? hr : E_FAIL;
    }
    MBN_PIN_TYPE type;
    switch (kind) {
    case 0:
        type = MBN_PIN_TYPE_PIN1;
        break;
    case 1:
        type = MBN_PIN_TYPE_PIN2;
        break;
    default:
        return E_FAIL;
    }
    platform::ComPtr<IMbnPin> result;
    if (manager->GetPin(type, result.Receive()) != S_OK || !result)
        return E_FAIL;
    *pin = result.Detach();
    return S_OK;
}

bool CMbnPin::Request(Operation operation, unsigned char kind, const char* text, const char* newText,
                      unsigned char* attempts, int* code)
{
    const bool verify = operation == Operation::Enter;
    if (verify)
        MbnLog(4, __LINE__, "CMbnPin::VerifyPin() Enter!");
    if (!m_pMbnPinEvents || !m_pMbnPinEvents->GetEvent() || !m_pMbnInterfaceManagerEvents ||
        !m_pMbnInterfaceManagerEvents->GetEvent()) {
        if (verify)
            MbnLog(4, __LINE__, "CMbnPin::VerifyPin() Leave 1 !");
        return false;
    }
    platform::ComPtr<IMbnPin> pin;
    if (FAILED(GetPin(kind, pin.Receive())) || !pin) {
        if (code)
            *code = kCodeNoPinObject;
        if (verify)
            MbnLog(4, __LINE__, "CMbnPin::VerifyPin() Leave 266 !");
        return false;
    }
    const std::wstring wideText = MbnFromAnsi(text);
    const std::wstring wideNewText = MbnFromAnsi(newText);
    const wchar_t* first = text ? wideText.c_str() : nullptr;
    const wchar_t* second = newText ? wideNewText.c_str() : nullptr;

    const HANDLE completion = m_pMbnPinEvents->GetEvent();
    const HANDLE removal = m_pMbnInterfaceManagerEvents->GetEvent();
    platform::ResetEvent(completion);
    platform::ResetEvent(removal);
    m_pMbnPinEvents->ResetOperationStatus();

    const HRESULT hr = Submit(pin.Get(), operation, first, second);
    if (FAILED(hr)) {
        ReportRefusal(operation, hr, code);
        if (verify)
            MbnLog(4, __LINE__, "CMbnPin::VerifyPin() Leave 267 !");
        return false;
    }
    return AwaitCompletion(operation, completion, removal, attempts);
}

HRESULT CMbnPin::Submit(IMbnPin* pin, Operation operation, const wchar_t* first, const wchar_t* second)
{
    ULONG requestId = 0;
    switch (operation) {
    case Operation::Enter:
        return pin->Enter(first, &requestId);
    case Operation::Change:
        return pin->Change(first, second, &requestId);
    case Operation::Unblock:
        return pin->Unblock(first, second, &requestId);
    case Operation::Enable:
        return pin->Enable(first, &requestId);
    case Operation::Disable:
        return pin->Disable(first, &requestId);
    }
    return E_FAIL;
}

void CMbnPin::ReportRefusal(Operation operation, HRESULT hr, int* code)
{
    if (operation == Operation::Unblock) {
        if (hr == E_ACCESSDENIED && code)
            *code = kCodeUnblockDenied;
    } else if (code) {
        *code = kCodeRequestRefused;
    }
}

bool CMbnPin::AwaitCompletion(Operation operation, HANDLE completion, HANDLE removal, unsigned char* attempts)
{
    const bool verify = operation == Operation::Enter;
    const HANDLE waits[2] = {completion, removal};
    if (platform::WaitForMultipleObjects(2, waits, false, kRequestWaitMs) != platform::kWaitObject0) {
        if (verify)
            MbnLog(4, __LINE__, "CMbnPin::VerifyPin()  ret != WAIT_OBJECT_0 !");
        return false;
    }
    if (m_pMbnPinEvents->GetOperationStatus() == S_OK) {
        if (verify)
            MbnLog(4, __LINE__, "CMbnPin::VerifyPin()  S_OK !");
        return true;
    }
    if (verify)
        MbnLog(4, __LINE__, "CMbnPin::VerifyPin()  GetOperationStatus() != S_OK !");
    if ((operation == Operation::Enter || operation == Operation::Unblock) && attempts)
        *attempts = m_pMbnPinEvents->GetAttemptsRemaining();
    return false;
}

bool CMbnPin::VerifyPin(unsigned char kind, const char* pin, unsigned char* attempts, int* code)
{
    return Request(Operation::Enter, kind, pin, nullptr, attempts, code);
}

bool CMbnPin::ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code)
{
    return Request(Operation::Change, kind, oldPin, newPin, nullptr, code);
}

bool CMbnPin::UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts, int* code)
{
    return Request(Operation::Unblock, kind, puk, newPin, attempts, code);
}

bool CMbnPin::SetPinEnabled(unsigned char kind, const char* pin, int* code, int32_t enable)
{
    return Request(enable ? Operation::Enable : Operation::Disable, kind, pin, nullptr, nullptr, code);
}
