// CMbnBase: the COM worker thread, the two managers, the removal sink and
// the choice of the modem's interface by its network adapter.
#include <cstring>
#include <memory>
#include <new>

#include "MbnBase.h"

#include "MbnSupport.h"
#include "Platform/Clock.h"
#include "Platform/DeviceSet.h"
#include "Platform/KernelEvent.h"
#include "Platform/KernelThread.h"
#include "Platform/Registry.h"

namespace {
constexpr DWORD kStopWaitMs = 5000;
constexpr size_t kHardwareIdChars = 256;       // a 512-byte list
constexpr size_t kNameChars = 256;             // the name buffer
constexpr size_t kFriendlyNameReadChars = 128; // the friendly name is read with half the buffer
constexpr DWORD kNetCfgIdBytes = 128;

HRESULT GetIdOf(IMbnInterface* element, BSTR* id)
{
    return element->get_InterfaceID(id);
}
HRESULT GetIdOf(IMbnConnection* element, BSTR* id)
{
    return element->get_ConnectionID(id);
}

// The first string of a multi-string list: does it name a USB device?
bool IsUsbHardwareId(const wchar_t* list)
{
    return std::wcsstr(list, L"USB") != nullptr || std::wcsstr(list, L"usb") != nullptr;
}
} // namespace

CMbnBase::CMbnBase()
{
    MbnLog(4, __LINE__, "CMbnBase::CMbnBase()");
}

CMbnBase::~CMbnBase()
{
    // Before anything else goes: a removal notice must find no owner.
    if (m_pMbnInterfaceManagerEvents)
        m_pMbnInterfaceManagerEvents->DetachOwner();
    for (HANDLE* handle : {&m_hStarted, &m_hStop, &m_hWorkerExited, &m_hExited, &m_hThread}) {
        if (*handle) {
            platform::CloseHandle(*handle);
            *handle = nullptr;
        }
    }
    m_pConnectionPoint.Reset();
    m_pMbnConnectionManager.Reset();
    m_pMbnInterfaceManager.Reset();
    DropRemovalSink(); // still held only when its unadvise failed
}

void CMbnBase::DropRemovalSink()
{
    if (!m_pMbnInterfaceManagerEvents)
        return;
    CMbnInterfaceManagerEvents* sink = m_pMbnInterfaceManagerEvents;
    m_pMbnInterfaceManagerEvents = nullptr;
    sink->DetachOwner();
    sink->Release();
}

HRESULT CMbnBase::StartWorker()
{
    if (m_hStarted || m_hStop || m_hExited || m_hThread)
        return E_FAIL; // started once already
    m_hStarted = platform::CreateEventW(true, false);
    m_hStop = platform::CreateEventW(true, false);
    m_hExited = platform::CreateEventW(true, false);
    if (!m_hStarted || !m_hStop || !m_hExited)
        return E_FAIL;
    m_hWorkerExited = platform::DuplicateHandle(m_hExited);
    if (!m_hWorkerExited)
        return E_FAIL;
    m_hThread = platform::CreateThread(&CMbnBase::WorkerThread, this);
    if (!m_hThread)
        return E_FAIL;
    // The thread's handle is signalled only if the worker ended without
    // starting; the started event tells that its initialisation has run.
    const HANDLE waits[2] = {m_hStarted, m_hThread};
    if (platform::WaitForMultipleObjects(2, waits, false, platform::kInfinite) != platform::kWaitObject0)
        return E_FAIL;
    return m_hrWorker;
}

DWORD CMbnBase::WorkerThread(void* argument)
{
    auto* self = static_cast<CMbnBase*>(argument);
    if (!self)
        return 0;
    HRESULT hrCom = E_FAIL;
    try {
        hrCom = platform::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(hrCom))
            self->InitOnWorker();
        else
            self->m_hrWorker = hrCom; // StartWorker reports it; the worker still waits to destroy the object
    } catch (...) {
        // Out of memory while the managers are set up: the start fails, and
        // the worker still waits to destroy the object (what was set up is
        // released with it).
        self->m_hrWorker = E_OUTOFMEMORY;
    }
    platform::SetEvent(self->m_hStarted);
    platform::WaitForSingleObject(self->m_hStop, platform::kInfinite);
    HANDLE exited = self->m_hWorkerExited;
    self->m_hWorkerExited = nullptr;
    delete self; // releases the registrations and references on the thread that made them
    if (SUCCEEDED(hrCom))
        platform::CoUninitialize();
    platform::SetEvent(exited);
    platform::CloseHandle(exited);
    return 0;
}

int32_t CMbnBase::StopWorker()
{
    // Everything needed is taken first: once m_hStop is set the worker may
    // destroy the object at any moment.
    HANDLE thread = m_hThread;
    HANDLE exited = m_hExited;
    m_hThread = nullptr;
    m_hExited = nullptr;
    if (!thread) {
        // No worker was ever started: nothing else would destroy the object.
        delete this;
        if (exited)
            platform::CloseHandle(exited);
        return 0;
    }
    if (m_hStop)
        platform::SetEvent(m_hStop);
    if (exited) {
        // Once the worker reports its exit, wait (within the same 5 s) for its
        // routine to return too, so that no code of this module is still
        // running on it when the module is unloaded.
        const int64_t startMs = platform::NowMs();
        if (platform::WaitForSingleObject(exited, kStopWaitMs) == platform::kWaitObject0) {
            const int64_t leftMs = kStopWaitMs - (platform::NowMs() - startMs);
            platform::WaitForSingleObject(thread, leftMs > 0 ? static_cast<DWORD>(leftMs) : 0);
        }
    }
    platform::CloseHandle(thread);
    if (exited)
        platform::CloseHandle(exited);
    return 0;
}

HRESULT CMbnBase::InitOnWorker()
{
    HRESULT hr = InitInterfaceMgr();
    if (SUCCEEDED(hr))
        hr = InitConnectionMgr();
    return hr;
}

int32_t CMbnBase::UninitEvents()
{
    return 0;
}

HRESULT CMbnBase::InitInterfaceMgr()
{
    if (m_pMbnInterfaceManager)
        return S_OK;
    const HRESULT hr = platform::CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL,
                                                  IID_IMbnInterfaceManager, m_pMbnInterfaceManager.ReceiveVoid());
    if (FAILED(hr)) {
        m_pMbnInterfaceManager.Detach(); // whatever a failed call left there is not a reference
        MbnLog(4, __LINE__, "InitInterfaceMgr Failed!");
        MbnDebug(L"InitInterfaceMgr failed.\n");
    } else {
        MbnLog(4, __LINE__, "InitInterfaceMgr Success!");
    }
    return hr;
}

HRESULT CMbnBase::InitConnectionMgr()
{
    if (m_pMbnConnectionManager)
        return S_OK;
    const HRESULT hr = platform::CoCreateInstance(CLSID_MbnConnectionManager, nullptr, CLSCTX_ALL,
                                                  IID_IMbnConnectionManager, m_pMbnConnectionManager.ReceiveVoid());
    if (FAILED(hr)) {
        m_pMbnConnectionManager.Detach();
        MbnLog(4, __LINE__, "InitConnectionMgr Failed!");
        MbnDebug(L"InitConnectionMgr failed.\n");
    } else {
        MbnLog(4, __LINE__, "InitConnectionMgr Success!");
    }
    return hr;
}

HRESULT CMbnBase::AdviseConnectionPoint(IUnknown* source, REFIID iid, IUnknown* sink, IConnectionPoint** point,
                                        DWORD* cookie)
{
    if (!source)
        return E_FAIL;
    if (!point || !cookie)
        return E_POINTER;
    platform::ComPtr<IConnectionPointContainer> container;
    HRESULT hr = source->QueryInterface(IID_IConnectionPointContainer, container.ReceiveVoid());
    if (FAILED(hr) || !container) {
        container.Detach();
        MbnDebug(L"QueryInterface \"IID_IConnectionPointContainer\" failed.\n ");
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = container->FindConnectionPoint(iid, point);
    if (FAILED(hr) || !*point) {
        *point = nullptr;
        MbnDebug(L"FindConnectionPoint riid failed.\n ");
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = (*point)->Advise(sink, cookie);
    MbnDebug(SUCCEEDED(hr) ? L"Advise ppvObject succeed.\n" : L"Advise pvObject failed.\n");
    return hr;
}

HRESULT CMbnBase::AdviseInterfaceMgrEvents()
{
    if (!m_pMbnInterfaceManager) {
        const HRESULT hr = InitInterfaceMgr();
        if (FAILED(hr))
            return hr;
    }
    if (!m_pMbnInterfaceManagerEvents) {
        std::unique_ptr<CMbnInterfaceManagerEvents> sink(new (std::nothrow) CMbnInterfaceManagerEvents(this));
        if (!sink)
            return E_FAIL;
        void* unknown = nullptr;
        const HRESULT hr = sink->QueryInterface(IID_IUnknown, &unknown);
        if (FAILED(hr)) {
            MbnDebug(L" QueryInterface IID_IUnknown from CMbnInterfaceManagerEvents failed.\n");
            return hr;
        }
        m_pMbnInterfaceManagerEvents = sink.release(); // the reference just taken is ours
    }
    return AdviseConnectionPoint(m_pMbnInterfaceManager.Get(), IID_IMbnInterfaceManagerEvents,
                                 m_pMbnInterfaceManagerEvents, m_pConnectionPoint.Receive(), &m_dwCookie);
}

HRESULT CMbnBase::UnadviseInterfaceMgrEvents()
{
    if (!m_pConnectionPoint)
        return E_FAIL;
    // The owner goes first, whatever Unadvise answers: a removal notice still
    // on its way (or one the service keeps sending after a failed Unadvise)
    // must not reach an object on its way out.
    if (m_pMbnInterfaceManagerEvents)
        m_pMbnInterfaceManagerEvents->DetachOwner();
    const HRESULT hr = m_pConnectionPoint->Unadvise(m_dwCookie);
    if (FAILED(hr)) {
        MbnDebug(L"m_pConnectionPoint->Unadvise failed.\n ");
        return hr; // the sink is kept (detached) and released by the destructor
    }
    if (!m_pMbnInterfaceManagerEvents)
        return E_FAIL;
    CMbnInterfaceManagerEvents* sink = m_pMbnInterfaceManagerEvents;
    m_pMbnInterfaceManagerEvents = nullptr;
    return sink->Release() == 0 ? S_OK : E_FAIL;
}

bool CMbnBase::SelectDevice(const wchar_t* displayName)
{
    MbnLog(4, __LINE__, "SelectDevice Enter!");
    if (!displayName) {
        MbnLog(4, __LINE__, "SelectDevice Leave 1!");
        return false;
    }
    platform::ScopedDeviceSet set(platform::SetupDiGetClassDevsW(&GUID_DEVCLASS_NET, nullptr, nullptr, DIGCF_PRESENT));
    if (!set.IsValid()) {
        MbnLog(4, __LINE__, "SelectDevice Leave 2!");
        return false;
    }
    bool found = false;
    for (DWORD index = 0; !found; ++index) {
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof(data);
        if (!platform::SetupDiEnumDeviceInfo(set.Get(), index, &data))
            break;

        // Every buffer keeps one zero more than it offers, so a value
        // without terminator still ends inside it.
        wchar_t hardwareIds[kHardwareIdChars + 1] = {};
        platform::SetupDiGetDeviceRegistryPropertyW(set.Get(), &data, SPDRP_HARDWAREID, nullptr,
                                                    reinterpret_cast<BYTE*>(hardwareIds),
                                                    kHardwareIdChars * sizeof(wchar_t), nullptr);
        if (!IsUsbHardwareId(hardwareIds))
            continue;

        wchar_t name[kNameChars + 1] = {};
        DWORD needed = 0;
        platform::SetupDiGetDeviceRegistryPropertyW(set.Get(), &data, SPDRP_FRIENDLYNAME, nullptr,
                                                    reinterpret_cast<BYTE*>(name),
                                                    kFriendlyNameReadChars * sizeof(wchar_t), &needed);
        if (name[0] == L'\0') {
            const DWORD whole = kNameChars * sizeof(wchar_t);
            const DWORD capacity = needed > 0 && needed <= whole ? needed : whole;
            platform::SetupDiGetDeviceRegistryPropertyW(set.Get(), &data, SPDRP_DEVICEDESC, nullptr,
                                                        reinterpret_cast<BYTE*>(name), capacity, nullptr);
        }
        if (std::wcscmp(name, displayName) != 0)
            continue;

        HKEY rawKey = platform::SetupDiOpenDevRegKey(set.Get(), &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
        if (!rawKey || rawKey == platform::InvalidRegKey())
            continue;
        platform::ScopedRegKey key(rawKey);
        char id[kNetCfgIdBytes + 1] = {};
        DWORD size = kNetCfgIdBytes;
        DWORD type = 0;
        if (platform::RegQueryValueExA(key.Get(), "NetCfgInstanceId", &type, reinterpret_cast<BYTE*>(id), &size) !=
            ERROR_SUCCESS)
            continue;
        key.Reset();
        {
            std::lock_guard<std::mutex> lock(m_idMutex);
            m_strInterfaceId = id;
        }
        found = true;
    }
    MbnLog(4, __LINE__, "SelectDevice Leave 3!");
    return found;
}

std::string CMbnBase::GetInterfaceId() const
{
    std::lock_guard<std::mutex> lock(m_idMutex);
    return m_strInterfaceId;
}

template <class T>
HRESULT CMbnBase::CopyArrayOfInterfaces(SAFEARRAY* array, LONG* count, BSTR* id)
{
    if (!array || !count || !id)
        return E_POINTER;
    *count = 0;
    *id = nullptr;
    LONG lower = 0;
    LONG upper = -1;
    HRESULT hr = platform::SafeArrayGetLBound(array, 1, &lower);
    if (FAILED(hr))
        return hr;
    hr = platform::SafeArrayGetUBound(array, 1, &upper);
    if (FAILED(hr))
        return hr;
    const std::string wanted = GetInterfaceId();
    for (int64_t position = lower; position <= upper; ++position) {
        LONG index = static_cast<LONG>(position);
        IUnknown* raw = nullptr;
        hr = platform::SafeArrayGetElement(array, &index, &raw);
        if (FAILED(hr) || !raw)
            continue;
        platform::ComPtr<T> element;
        *element.Receive() = static_cast<T*>(raw);
        platform::ScopedBstr elementId;
        hr = GetIdOf(element.Get(), elementId.Receive());
        if (FAILED(hr))
            continue;
        if (MbnToAnsi(elementId.Get()) == wanted) {
            *id = elementId.Detach();
            *count = 1;
            return S_OK;
        }
    }
    return hr;
}

template HRESULT CMbnBase::CopyArrayOfInterfaces<IMbnInterface>(SAFEARRAY*, LONG*, BSTR*);
template HRESULT CMbnBase::CopyArrayOfInterfaces<IMbnConnection>(SAFEARRAY*, LONG*, BSTR*);

HRESULT CMbnBase::GetMbnInterface(IMbnInterface** mbnInterface)
{
    if (!mbnInterface)
        return E_POINTER;
    *mbnInterface = nullptr;
    platform::ScopedSafeArray array;
    HRESULT hr = m_pMbnInterfaceManager ? m_pMbnInterfaceManager->GetInterfaces(array.Receive()) : E_FAIL;
    if (FAILED(hr)) {
        MbnLog(2, __LINE__, "GetInterfaces Failed!");
        MbnDebug(L"GetInterfaces failed\n");
        return hr;
    }
    LONG count = 0;
    platform::ScopedBstr id;
    hr = CopyArrayOfInterfaces<IMbnInterface>(array.Get(), &count, id.Receive());
    if (FAILED(hr)) {
        MbnDebug(L"CopyArrayOfInterfaces failed\n");
        MbnLog(2, __LINE__, "CopyArrayOfInterfaces Failed!");
        return hr;
    }
    hr = E_FAIL;
    if (count > 0 && id.Get())
        hr = m_pMbnInterfaceManager->GetInterface(id.Get(), mbnInterface);
    id.Reset();
    array.Reset();
    if (FAILED(hr)) {
        *mbnInterface = nullptr;
        MbnDebug(L"Get IMbnInterface failed\n");
        MbnLog(2, __LINE__, "Get IMbnInterface Failed!");
    } else {
        MbnLog(2, __LINE__, "Get IMbnInterface Success!");
    }
    return hr;
}

HRESULT CMbnBase::GetMbnConnection(IMbnConnection** connection)
{
    if (!connection)
        return E_POINTER;
    if (!m_pMbnConnectionManager) {
        const HRESULT hr = InitConnectionMgr();
        if (FAILED(hr))
            return hr;
    }
    *connection = nullptr;
    platform::ScopedSafeArray array;
    HRESULT hr = m_pMbnConnectionManager->GetConnections(array.Receive());
    if (FAILED(hr)) {
        MbnDebug(L" GetConnections failed.\n");
        return hr;
    }
    LONG count = 0;
    platform::ScopedBstr id;
    hr = CopyArrayOfInterfaces<IMbnConnection>(array.Get(), &count, id.Receive());
    if (FAILED(hr)) {
        MbnDebug(L" CopyArrayOfInterfaces failed");
        return hr;
    }
    hr = E_FAIL;
    if (count > 0 && id.Get())
        hr = m_pMbnConnectionManager->GetConnection(id.Get(), connection);
    if (FAILED(hr)) {
        *connection = nullptr;
        MbnDebug(L" GetConnection failed");
    }
    return hr;
}
