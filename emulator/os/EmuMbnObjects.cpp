// The service's COM objects: the two managers (the interface manager also
// holds the connection points), interfaces, connections, PIN managers and
// PINs. Objects of an interface that went away answer with failures.
#include <atomic>
#include <cstring>

#include "EmuMbnObjects.h"
#include "EmuOsCalls.h"
#include "EmuState.h"
#include "SimCardMbn.h"

namespace emuos {
namespace {

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(1168); // ERROR_NOT_FOUND

// Counts the live objects of the service.
class LiveObject {
public:
    LiveObject() { ++GetState().counters.liveObjects; }
    virtual ~LiveObject() { --GetState().counters.liveObjects; }
    LiveObject(const LiveObject&) = delete;
    LiveObject& operator=(const LiveObject&) = delete;
};

#define SIM_REFCOUNT                                                                                                   \
public:                                                                                                                \
    ULONG STDMETHODCALLTYPE AddRef() override                                                                          \
    {                                                                                                                  \
        return ++m_lRef;                                                                                               \
    }                                                                                                                  \
    ULONG STDMETHODCALLTYPE Release() override                                                                         \
    {                                                                                                                  \
        const ULONG count = --m_lRef;                                                                                  \
        if (count == 0)                                                                                                \
            delete this;                                                                                               \
        return count;                                                                                                  \
    }                                                                                                                  \
                                                                                                                       \
private:                                                                                                               \
    std::atomic<ULONG> m_lRef{1};

bool IsPresent(const std::wstring& id)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return FindInterface(state, id) != nullptr;
}

std::vector<std::wstring> PresentIds()
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::vector<std::wstring> ids;
    for (const auto& entry : state.interfaces)
        ids.push_back(entry.first);
    return ids;
}

// One new object for each id, as the elements of an array. Without memory
// the objects made so far are released and the failure goes to the caller.
template <class Object, class Face>
std::vector<IUnknown*> NewElements(const std::vector<std::wstring>& ids)
{
    std::vector<IUnknown*> elements;
    elements.reserve(ids.size());
    try {
        for (const std::wstring& id : ids)
            elements.push_back(static_cast<Face*>(new Object(id)));
    } catch (...) {
        for (IUnknown* element : elements)
            element->Release();
        throw;
    }
    return elements;
}

template <class T>
HRESULT Hand(T* self, void** object)
{
    self->AddRef();
    *object = self;
    return S_OK;
}

// ---- Connection points of the interface manager.
class ConnectionPoint : public IConnectionPoint, private LiveObject {
    SIM_REFCOUNT
public:
    ConnectionPoint(const IID& iid, IConnectionPointContainer* container) : m_iid(iid), m_pContainer(container) {}
    ~ConnectionPoint() override
    {
        std::vector<IUnknown*> left;
        {
            State& state = GetState();
            std::lock_guard<std::mutex> lock(state.mutex);
            for (auto it = state.sinks.begin(); it != state.sinks.end();) {
                if (it->owner == this) {
                    left.push_back(it->sink);
                    it = state.sinks.erase(it);
                    --state.counters.advisedSinks;
                } else {
                    ++it;
                }
            }
        }
        for (IUnknown* sink : left)
            sink->Release();
    }
    void Detach() { m_pContainer = nullptr; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IConnectionPoint)
            return Hand(this, object);
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override
    {
        if (!iid)
            return E_POINTER;
        *iid = m_iid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (!container)
            return E_POINTER;
        *container = m_pContainer;
        if (!m_pContainer)
            return E_FAIL;
        m_pContainer->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie)
            return E_POINTER;
        *cookie = 0;
        IUnknown* typed = nullptr;
        if (FAILED(sink->QueryInterface(m_iid, reinterpret_cast<void**>(&typed))) || !typed)
            return CONNECT_E_CANNOTCONNECT;
        State& state = GetState();
        std::lock_guard<std::mutex> lock(state.mutex);
        *cookie = state.nextCookie++;
        state.sinks.push_back(SinkEntry{m_iid, *cookie, typed, this});
        ++state.counters.advisedSinks;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override
    {
        State& state = GetState();
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            hook = state.unadviseHook;
        }
        if (hook)
            hook();
        IUnknown* sink = nullptr;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            for (auto it = state.sinks.begin(); it != state.sinks.end(); ++it) {
                if (it->owner == this && it->cookie == cookie) {
                    sink = it->sink;
                    state.sinks.erase(it);
                    --state.counters.advisedSinks;
                    break;
                }
            }
        }
        if (!sink)
            return CONNECT_E_NOCONNECTION;
        sink->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

private:
    IID m_iid;
    IConnectionPointContainer* m_pContainer; // not owned; cleared by the container
};

// ---- PIN objects.
class Pin : public IMbnPin, private LiveObject {
    SIM_REFCOUNT
public:
    Pin(std::wstring id, MBN_PIN_TYPE type) : m_strId(std::move(id)), m_type(type) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IMbnPin)
            return Hand(this, object);
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE get_PinType(MBN_PIN_TYPE* type) override
    {
        if (!type)
            return E_POINTER;
        *type = m_type;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PinFormat(MBN_PIN_FORMAT* format) override
    {
        if (!format)
            return E_POINTER;
        *format = MBN_PIN_FORMAT_NUMERIC;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PinLengthMin(ULONG* length) override
    {
        if (!length)
            return E_POINTER;
        *length = 4;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PinLengthMax(ULONG* length) override
    {
        if (!length)
            return E_POINTER;
        *length = 8;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PinMode(MBN_PIN_MODE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Enable(LPCWSTR pin, ULONG* requestId) override
    {
        return Request(PinOperation::Enable, pin, L"", requestId);
    }
    HRESULT STDMETHODCALLTYPE Disable(LPCWSTR pin, ULONG* requestId) override
    {
        return Request(PinOperation::Disable, pin, L"", requestId);
    }
    HRESULT STDMETHODCALLTYPE Enter(LPCWSTR pin, ULONG* requestId) override
    {
        return Request(PinOperation::Enter, pin, L"", requestId);
    }
    HRESULT STDMETHODCALLTYPE Change(LPCWSTR pin, LPCWSTR newPin, ULONG* requestId) override
    {
        return Request(PinOperation::Change, pin, newPin, requestId);
    }
    HRESULT STDMETHODCALLTYPE Unblock(LPCWSTR puk, LPCWSTR newPin, ULONG* requestId) override
    {
        return Request(PinOperation::Unblock, puk, newPin, requestId);
    }
    HRESULT STDMETHODCALLTYPE GetPinManager(IMbnPinManager**) override { return E_NOTIMPL; }

private:
    HRESULT Request(PinOperation operation, LPCWSTR code, LPCWSTR newCode, ULONG* requestId);
    // Queues the request's work on the service thread; that task holds a reference.
    void PostTask(const PinRequest& request);

    std::wstring m_strId;
    MBN_PIN_TYPE m_type;
};

class PinManager : public IMbnPinManager, private LiveObject {
    SIM_REFCOUNT
public:
    explicit PinManager(std::wstring id) : m_strId(std::move(id)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IMbnPinManager)
            return Hand(this, object);
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetPinList(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPin(MBN_PIN_TYPE type, IMbnPin** pin) override
    {
        if (!pin)
            return E_POINTER;
        *pin = nullptr;
        if (type != MBN_PIN_TYPE_PIN1 && type != MBN_PIN_TYPE_PIN2)
            return E_INVALIDARG;
        if (!IsPresent(m_strId))
            return kNotFound;
        *pin = new Pin(m_strId, type);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPinState(ULONG*) override { return E_NOTIMPL; }

private:
    std::wstring m_strId;
};

// ---- Connections.
class Connection : public IMbnConnection, private LiveObject {
    SIM_REFCOUNT
public:
    explicit Connection(std::wstring id) : m_strId(std::move(id)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IMbnConnection)
            return Hand(this, object);
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE get_ConnectionID(BSTR* id) override { return Id(id); }
    HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR* id) override { return Id(id); }
    HRESULT STDMETHODCALLTYPE Connect(MBN_CONNECTION_MODE, LPCWSTR, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionState(MBN_ACTIVATION_STATE*, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVoiceCallState(MBN_VOICE_CALL_STATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetActivationNetworkError(ULONG*) override { return E_NOTIMPL; }

private:
    HRESULT Id(BSTR* id)
    {
        if (!id)
            return E_POINTER;
        *id = os::SysAllocString(m_strId.c_str());
        return *id ? S_OK : E_OUTOFMEMORY;
    }
    std::wstring m_strId;
};

// ---- Interfaces.
class Interface : public IMbnInterface, private LiveObject {
    SIM_REFCOUNT
public:
    explicit Interface(std::wstring id) : m_strId(std::move(id)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IMbnInterface)
            return Hand(this, object);
        if (riid == IID_IMbnPinManager) {
            if (!IsPresent(m_strId))
                return kNotFound;
            *object = static_cast<IMbnPinManager*>(new PinManager(m_strId));
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR* id) override
    {
        if (!id)
            return E_POINTER;
        *id = os::SysAllocString(m_strId.c_str());
        return *id ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetInterfaceCapability(MBN_INTERFACE_CAPS*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSubscriberInformation(IMbnSubscriberInformation**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetReadyState(MBN_READY_STATE* state) override
    {
        if (!state)
            return E_POINTER;
        *state = IsPresent(m_strId) ? MBN_READY_STATE_INITIALIZED : MBN_READY_STATE_OFF;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE InEmergencyMode(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHomeProvider(MBN_PROVIDER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPreferredProviders(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPreferredProviders(SAFEARRAY*, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVisibleProviders(ULONG*, SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ScanNetwork(ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnection(IMbnConnection** connection) override
    {
        if (!connection)
            return E_POINTER;
        *connection = nullptr;
        if (!IsPresent(m_strId))
            return kNotFound;
        *connection = new Connection(m_strId);
        return S_OK;
    }

private:
    std::wstring m_strId;
};

// ---- Managers.
class InterfaceManager : public IMbnInterfaceManager, public IConnectionPointContainer, private LiveObject {
    SIM_REFCOUNT
public:
    ~InterfaceManager() override
    {
        for (ConnectionPoint* point : {m_pInterfacePoint, m_pPinPoint}) {
            if (point) {
                point->Detach();
                point->Release();
            }
        }
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IMbnInterfaceManager)
            return Hand(static_cast<IMbnInterfaceManager*>(this), object);
        if (riid == IID_IConnectionPointContainer)
            return Hand(static_cast<IConnectionPointContainer*>(this), object);
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetInterface(LPCWSTR id, IMbnInterface** result) override
    {
        if (!id || !result)
            return E_POINTER;
        *result = nullptr;
        if (!IsPresent(id))
            return kNotFound;
        *result = new Interface(id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInterfaces(SAFEARRAY** result) override
    {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        {
            State& state = GetState();
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.faults.failGetInterfaces)
                return E_FAIL;
        }
        *result = MakeInterfaceArray(NewElements<Interface, IMbnInterface>(PresentIds()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        ConnectionPoint** slot = riid == IID_IMbnInterfaceManagerEvents ? &m_pInterfacePoint
                                 : riid == IID_IMbnPinEvents            ? &m_pPinPoint
                                                                        : nullptr;
        if (!slot)
            return CONNECT_E_NOCONNECTION;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!*slot)
            *slot = new ConnectionPoint(riid, static_cast<IConnectionPointContainer*>(this));
        (*slot)->AddRef();
        *point = *slot;
        return S_OK;
    }

private:
    std::mutex m_mutex;
    ConnectionPoint* m_pInterfacePoint = nullptr;
    ConnectionPoint* m_pPinPoint = nullptr;
};

class ConnectionManager : public IMbnConnectionManager, private LiveObject {
    SIM_REFCOUNT
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IMbnConnectionManager)
            return Hand(this, object);
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetConnection(LPCWSTR id, IMbnConnection** connection) override
    {
        if (!id || !connection)
            return E_POINTER;
        *connection = nullptr;
        if (!IsPresent(id))
            return kNotFound;
        *connection = new Connection(id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnections(SAFEARRAY** result) override
    {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        {
            State& state = GetState();
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.faults.failGetConnections)
                return E_FAIL;
        }
        *result = MakeInterfaceArray(NewElements<Connection, IMbnConnection>(PresentIds()));
        return S_OK;
    }
};

// ---- PIN requests and their completions.
emudev::PinOp CardOperationOf(PinOperation operation)
{
    switch (operation) {
    case PinOperation::Enable:
        return emudev::PinOp::Enable;
    case PinOperation::Disable:
        return emudev::PinOp::Disable;
    case PinOperation::Change:
        return emudev::PinOp::Change;
    case PinOperation::Unblock:
        return emudev::PinOp::Unblock;
    case PinOperation::Enter:
        break;
    }
    return emudev::PinOp::Verify;
}

// Carries a request out on the interface's card (state mutex held).
PinCompletion Evaluate(emudev::CSimCard& card, const PinRequest& request, MBN_PIN_STATE* pinState)
{
    const emudev::MbnCardAnswer answer = emudev::AnswerMbnRequest(
        card, CardOperationOf(request.operation), request.pinType, ToUtf8(request.code), ToUtf8(request.newCode));
    *pinState = answer.pinState;
    return {answer.hrStatus, answer.nAttemptsRemaining};
}

void DeliverCompletion(IMbnPin* pin, const PinRequest& request, const PinCompletion& completion, MBN_PIN_STATE pinState)
{
    std::vector<IUnknown*> sinks;
    {
        State& state = GetState();
        std::lock_guard<std::mutex> lock(state.mutex);
        sinks.reserve(state.sinks.size()); // before any reference is taken
        for (const SinkEntry& entry : state.sinks) {
            if (entry.iid == IID_IMbnPinEvents) {
                entry.sink->AddRef();
                sinks.push_back(entry.sink);
            }
        }
    }
    MBN_PIN_INFO info{pinState, static_cast<MBN_PIN_TYPE>(request.pinType), completion.attemptsRemaining};
    for (IUnknown* unknown : sinks) {
        auto* sink = static_cast<IMbnPinEvents*>(unknown);
        switch (request.operation) {
        case PinOperation::Enable:
            sink->OnEnableComplete(pin, &info, request.requestId, completion.status);
            break;
        case PinOperation::Disable:
            sink->OnDisableComplete(pin, &info, request.requestId, completion.status);
            break;
        case PinOperation::Enter:
            sink->OnEnterComplete(pin, &info, request.requestId, completion.status);
            break;
        case PinOperation::Change:
            sink->OnChangeComplete(pin, &info, request.requestId, completion.status);
            break;
        case PinOperation::Unblock:
            sink->OnUnblockComplete(pin, &info, request.requestId, completion.status);
            break;
        }
        sink->Release();
    }
}

HRESULT Pin::Request(PinOperation operation, LPCWSTR code, LPCWSTR newCode, ULONG* requestId)
{
    if (!requestId)
        return E_POINTER;
    if (!code || !newCode)
        return E_INVALIDARG;
    PinRequest request;
    {
        State& state = GetState();
        std::lock_guard<std::mutex> lock(state.mutex);
        MbnInterfaceState* entry = FindInterface(state, m_strId);
        if (!entry)
            return kNotFound;
        if (entry->behaviour.requestResult != 0)
            return entry->behaviour.requestResult;
        request = PinRequest{m_strId, operation, m_type, code, newCode, state.nextRequest++};
        ++state.counters.pinRequests;
    }
    *requestId = request.requestId;
    AddRef(); // held by the task
    try {
        PostTask(request);
    } catch (...) {
        Release(); // no task holds it (no memory for the task)
        throw;
    }
    return S_OK;
}

void Pin::PostTask(const PinRequest& request)
{
    PostServiceTask([this, request] {
        State& state = GetState();
        PinRequestHook hook;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            hook = state.pinHook;
        }
        std::optional<PinCompletion> answer;
        if (hook)
            answer = hook(request);
        MBN_PIN_STATE pinState = MBN_PIN_STATE_NONE;
        bool deliver = false;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            MbnInterfaceState* entry = FindInterface(state, request.interfaceId);
            if (entry && entry->behaviour.completes) {
                deliver = true;
                PinCompletion evaluated = Evaluate(entry->card, request, &pinState);
                if (!answer)
                    answer = evaluated;
            }
        }
        if (!deliver) {
            Release();
            return;
        }
        // Delivered as a task of its own, after whatever the hook queued.
        try {
            PostServiceTask([this, request, completion = *answer, pinState] {
                try {
                    DeliverCompletion(this, request, completion, pinState);
                } catch (...) {
                    // Not delivered (no memory): the request never completes.
                }
                Release();
            });
        } catch (...) {
            Release(); // no memory for the completion: the request never completes
        }
    });
}

template <class Call>
void NotifyInterfaceSinks(const std::wstring& id, Call call)
{
    std::vector<IUnknown*> sinks;
    {
        State& state = GetState();
        std::lock_guard<std::mutex> lock(state.mutex);
        sinks.reserve(state.sinks.size()); // before any reference is taken
        for (const SinkEntry& entry : state.sinks) {
            if (entry.iid == IID_IMbnInterfaceManagerEvents) {
                entry.sink->AddRef();
                sinks.push_back(entry.sink);
            }
        }
    }
    if (sinks.empty())
        return;
    IMbnInterface* subject = nullptr;
    try {
        subject = new Interface(id);
    } catch (...) {
        for (IUnknown* unknown : sinks)
            unknown->Release();
        throw;
    }
    for (IUnknown* unknown : sinks) {
        call(static_cast<IMbnInterfaceManagerEvents*>(unknown), subject);
        unknown->Release();
    }
    subject->Release();
}

} // namespace

IUnknown* NewInterfaceManager()
{
    return static_cast<IMbnInterfaceManager*>(new InterfaceManager);
}
IUnknown* NewConnectionManager()
{
    return new ConnectionManager;
}
IMbnInterface* NewInterface(const std::wstring& id)
{
    return new Interface(id);
}

void NotifyInterfaceRemoval(const std::wstring& id)
{
    PostServiceTask([id] {
        NotifyInterfaceSinks(
            id, [](IMbnInterfaceManagerEvents* sink, IMbnInterface* subject) { sink->OnInterfaceRemoval(subject); });
    });
}

void NotifyInterfaceArrival(const std::wstring& id)
{
    PostServiceTask([id] {
        NotifyInterfaceSinks(
            id, [](IMbnInterfaceManagerEvents* sink, IMbnInterface* subject) { sink->OnInterfaceArrival(subject); });
    });
}

} // namespace emuos
