// A test double of the Windows Mobile Broadband service, built as an
// in-process COM server for CLSID_MbnInterfaceManager and
// CLSID_MbnConnectionManager. See MbnServiceDouble.h for what it does and
// how a test controls it.
#include "MbnServiceDouble.h"

#include <objbase.h>
#include <ocidl.h>
#include <oleauto.h>
#include <olectl.h>

#include <algorithm>
#include <condition_variable>
#include <cwchar>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MbnApi.h"
#include "SimCardMbn.h"

namespace {

// ---------------------------------------------------------------- state

// The SIM of a new interface: the card model's default codes, PIN request on.
emudev::SimCardConfig DefaultCard()
{
    emudev::SimCardConfig config;
    config.bPinEnabled = true;
    return config;
}

// The card model takes narrow text. A character outside 1 to 127 becomes '?' instead of being cut
// to its low byte: U+0131 cut down would give 0x31, the digit '1', and a bad code could then match
// a good one. Each wide character gives exactly one narrow one, so the length stays the same.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c > 0 && c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The service's own copy of what a test sets with MbnDouble_SetBehaviour. The defaults accept a
// request and complete it with the card's own answer. status and attemptsRemaining count only when
// forceStatus is set, and an empty removeOnRequest means that no interface is removed.
struct Behaviour {
    HRESULT getPinResult = S_OK;
    HRESULT requestResult = S_OK;
    bool completes = true;
    bool forceStatus = false;
    HRESULT status = S_OK;
    ULONG attemptsRemaining = 0;
    std::wstring removeOnRequest;
};

// The COM objects keep only an interface's id and look this record up by it when they need it. An
// object that a client still holds after the removal therefore finds no record and fails its call,
// instead of using a pointer into the vector that is no longer valid.
struct InterfaceRecord {
    std::wstring id;
    emudev::CSimCard card{DefaultCard()};
    Behaviour behaviour;
};

// The pointer is typed IUnknown but holds what QueryInterface gave for iid. That is why the
// delivery code can static_cast it straight to the event interface that belongs to iid. The
// reference goes back in Unadvise or in MbnDouble_Reset.
struct Sink {
    DWORD cookie;
    IID iid;
    IUnknown* sink; // the reference taken by Advise
};

// The mutex guards every other field here. It is not recursive, and AllocatorWatch::PreFree takes
// it too, so code that holds it must not free task allocator memory, release a sink or call into a
// client.
struct Service {
    std::mutex mutex;
    std::vector<InterfaceRecord> interfaces;
    std::vector<Sink> sinks;
    // Starts at 1, and MbnDouble_Reset leaves it running, so a cookie kept from before a reset
    // does not match a sink advised after it.
    DWORD nextCookie = 1;
    HRESULT creationResult = S_OK;
    MbnDoubleRequest lastRequest{};
    std::set<void*> trackedBlocks; // id strings handed out, by allocation
};

Service& TheService()
{
    static Service* service = new Service(); // never destroyed: used until the module unloads
    return *service;
}

// These counters stand outside the service's mutex and change only through Interlocked calls, so
// constructors, destructors and the allocator callbacks can update them whether or not the mutex
// is held. g_liveObjects is the one that MbnDouble_Reset leaves alone: it has to match the objects
// that really exist, because DllCanUnloadNow decides by it.
volatile LONG g_liveObjects = 0;
volatile LONG g_managersCreated = 0;
volatile LONG g_bstrsHandedOut = 0;
volatile LONG g_bstrsFreed = 0;
volatile LONG g_bstrsUntracked = 0;
volatile LONG g_advisedSinks = 0;
volatile LONG g_advises = 0;
volatile LONG g_unadvises = 0;
volatile LONG g_pinRequests = 0;
volatile LONG g_completionsSent = 0;
volatile LONG g_removalsSent = 0;
volatile LONG g_lastCreatorThread = 0;
volatile LONG g_lastReleaseThread = 0;

// The caller must hold service.mutex, and the pointer is good only while it does: adding or
// erasing a record can move the others. Ids are compared as exact text, letter case included, and
// the first match wins. Null means that the interface was never added or has been removed.
InterfaceRecord* FindInterface(Service& service, const std::wstring& id)
{
    for (InterfaceRecord& record : service.interfaces)
        if (record.id == id)
            return &record;
    return nullptr;
}

// ---------------------------------------------------------------- delivery thread

class Deliveries {
public:
    // Does nothing while a thread is there, so each MbnDouble_Reset can call it. After Stop,
    // m_thread has been moved from and is no longer joinable, and the next call starts a fresh
    // thread with m_bStop cleared.
    void Start()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) {
            m_bStop = false;
            m_thread = std::thread([this] { Run(); });
        }
    }
    // Tasks run one at a time, in the order posted, on the delivery thread and not on the
    // caller's. notify_all is needed because Run and Drain wait on the same condition variable: a
    // single wake-up could go to a waiting Drain and leave the task lying in the queue.
    void Post(std::function<void()> task)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lstTasks.push_back(std::move(task));
        m_changed.notify_all();
    }
    // An empty queue is not enough, since Run takes a task out before it runs it; m_bBusy covers
    // that stretch. Without a thread nothing would ever empty the queue, so the wait ends then
    // too. It must not be called from inside a task, which would wait for its own end.
    void Drain()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return (m_lstTasks.empty() && !m_bBusy) || !m_thread.joinable(); });
    }
    // The thread is moved into a local under the mutex and joined without it, because Run needs
    // the mutex to finish its last task and see m_bStop. Tasks already in the queue are still
    // carried out before the thread ends.
    void Stop()
    {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
            m_changed.notify_all();
            thread = std::move(m_thread);
        }
        if (thread.joinable())
            thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changed.notify_all();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // A stop request alone does not end the loop: with m_bStop set and two tasks queued,
            // both still run, and only the next pass finds the queue empty and returns.
            m_changed.wait(lock, [this] { return m_bStop || !m_lstTasks.empty(); });
            if (m_lstTasks.empty())
                return; // stopped with nothing left
            std::function<void()> task = std::move(m_lstTasks.front());
            m_lstTasks.pop_front();
            m_bBusy = true;
            // The task runs unlocked because it calls the clients' sinks, and a sink may make a
            // new request from its callback, which comes back into Post and takes this mutex.
            lock.unlock();
            task();
            // Destroys the closure and what it captured while m_bBusy is still true, so that
            // nothing of the task is left when Drain returns. It also keeps those destructors out
            // of the locked stretch.
            task = nullptr;
            lock.lock();
            m_bBusy = false;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_lstTasks;
    bool m_bBusy = false;
    bool m_bStop = false;
    std::thread m_thread;
};

Deliveries& TheDeliveries()
{
    static Deliveries* deliveries = new Deliveries(); // stopped by MbnDouble_Shutdown, never destroyed
    return *deliveries;
}

// ---------------------------------------------------------------- allocator watch

// Sees the task allocator's blocks, so that the id strings handed out can be
// seen freed again (BSTRs live there; OANOCACHE=1 keeps the cache out).
class AllocatorWatch : public IMallocSpy {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
            *object = static_cast<IMallocSpy*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The only object of this class is the static g_watch, which is never deleted, so the counts
    // are fixed values and QueryInterface adds no reference.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T request) override { return request; }
    // Remembers only the first block that this thread allocates while HandOutString has the
    // capture on. Both variables are thread-local, so an allocation that another thread makes at
    // the same moment is not taken for the string's.
    void* STDMETHODCALLTYPE PostAlloc(void* actual) override
    {
        if (t_bCapture && !t_pCaptured)
            t_pCaptured = actual;
        return actual;
    }
    // The block is struck off before it is really freed. Afterwards the allocator could give the
    // same address to someone else, and the entry would then stand for the wrong block. erase
    // returns 1 only for a block still in the set, so each string is counted as freed once at
    // most.
    void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override
    {
        if (request) {
            Service& service = TheService();
            std::lock_guard<std::mutex> lock(service.mutex);
            if (service.trackedBlocks.erase(request))
                InterlockedIncrement(&g_bstrsFreed);
        }
        return request;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* request, SIZE_T size, void** newRequest, BOOL) override
    {
        *newRequest = request;
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

    static thread_local bool t_bCapture;
    static thread_local void* t_pCaptured;
};
thread_local bool AllocatorWatch::t_bCapture = false;
thread_local void* AllocatorWatch::t_pCaptured = nullptr;
AllocatorWatch g_watch;
bool g_bWatching = false;

// An id string handed out by the service, remembered by its block.
BSTR HandOutString(const std::wstring& text)
{
    // SysAllocString does not tell which block it used, so the allocator callback notes it while
    // the flag is up. The old capture is cleared first, because PostAlloc keeps the first block it
    // sees and would otherwise hold on to the one from the previous string.
    AllocatorWatch::t_bCapture = true;
    AllocatorWatch::t_pCaptured = nullptr;
    BSTR result = ::SysAllocString(text.c_str());
    AllocatorWatch::t_bCapture = false;
    if (!result)
        return nullptr;
    // Counts every string, whether its block is found below or not. Since the last reset, the
    // strings handed out are the tracked ones plus g_bstrsUntracked, and a tracked one moves
    // g_bstrsFreed when it goes back to the allocator.
    InterlockedIncrement(&g_bstrsHandedOut);
    void* block = AllocatorWatch::t_pCaptured;
    const BYTE* text8 = reinterpret_cast<const BYTE*>(result);
    // A BSTR points at its text, which lies behind a length prefix, so it is not the address of
    // the block itself. With a block at 0x1000, text at 0x1008 is accepted and tracked, while text
    // at 0x1011, 17 bytes on, is not. No captured block, as when the watch is not registered, also
    // ends in the untracked count.
    if (block && text8 > static_cast<BYTE*>(block) && text8 <= static_cast<BYTE*>(block) + 16) {
        Service& service = TheService();
        std::lock_guard<std::mutex> lock(service.mutex);
        service.trackedBlocks.insert(block);
    } else {
        InterlockedIncrement(&g_bstrsUntracked);
    }
    return result;
}

// ---------------------------------------------------------------- objects

// Reference counting shared by the objects of the service.
class Counted {
public:
    Counted() { InterlockedIncrement(&g_liveObjects); }
    // Must stay virtual: ReleaseImpl deletes through a Counted pointer, and the objects derive
    // from COM interfaces and hold strings of their own.
    virtual ~Counted() { InterlockedDecrement(&g_liveObjects); }
    ULONG AddRefImpl() { return static_cast<ULONG>(InterlockedIncrement(&m_lRef)); }
    ULONG ReleaseImpl()
    {
        // The result is kept in a local because m_lRef is gone once the object has deleted itself.
        const LONG count = InterlockedDecrement(&m_lRef);
        if (count == 0)
            delete this;
        return static_cast<ULONG>(count);
    }

private:
    // A new object already carries its creator's reference. The methods that return a fresh object
    // through an out parameter pass that reference on and call no AddRef.
    volatile LONG m_lRef = 1;
};

// Counted does not derive from IUnknown, so its methods cannot implement the interfaces' own.
// Expanded in the final class, this one pair overrides AddRef and Release of every COM base at
// once, and all of them share a single count.
#define DOUBLE_REFCOUNT                                                                                                \
    ULONG STDMETHODCALLTYPE AddRef() override                                                                          \
    {                                                                                                                  \
        return AddRefImpl();                                                                                           \
    }                                                                                                                  \
    ULONG STDMETHODCALLTYPE Release() override                                                                         \
    {                                                                                                                  \
        return ReleaseImpl();                                                                                          \
    }

class DoublePin : public IMbnPin, public Counted {
public:
    DoublePin(std::wstring interfaceId, MBN_PIN_TYPE type) : m_strInterfaceId(std::move(interfaceId)), m_type(type) {}
    DOUBLE_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMbnPin) {
            *object = static_cast<IMbnPin*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE get_PinType(MBN_PIN_TYPE* pinType) override
    {
        if (!pinType)
            return E_POINTER;
        *pinType = m_type;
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
    HRESULT STDMETHODCALLTYPE get_PinMode(MBN_PIN_MODE* mode) override;
    // The five operations differ only in their code and in the texts they pass to Request. The
    // first text is the current PIN, or the PUK for Unblock; the second is the new PIN, and it is
    // null where the operation has none.
    HRESULT STDMETHODCALLTYPE Enable(LPCWSTR pin, ULONG* requestId) override
    {
        return Request(MBN_DOUBLE_ENABLE, pin, nullptr, requestId);
    }
    HRESULT STDMETHODCALLTYPE Disable(LPCWSTR pin, ULONG* requestId) override
    {
        return Request(MBN_DOUBLE_DISABLE, pin, nullptr, requestId);
    }
    HRESULT STDMETHODCALLTYPE Enter(LPCWSTR pin, ULONG* requestId) override
    {
        return Request(MBN_DOUBLE_ENTER, pin, nullptr, requestId);
    }
    HRESULT STDMETHODCALLTYPE Change(LPCWSTR pin, LPCWSTR newPin, ULONG* requestId) override
    {
        return Request(MBN_DOUBLE_CHANGE, pin, newPin, requestId);
    }
    HRESULT STDMETHODCALLTYPE Unblock(LPCWSTR puk, LPCWSTR newPin, ULONG* requestId) override
    {
        return Request(MBN_DOUBLE_UNBLOCK, puk, newPin, requestId);
    }
    HRESULT STDMETHODCALLTYPE GetPinManager(IMbnPinManager**) override { return E_NOTIMPL; }

private:
    HRESULT Request(MbnDoubleOperation operation, LPCWSTR text, LPCWSTR newText, ULONG* requestId);

    std::wstring m_strInterfaceId;
    MBN_PIN_TYPE m_type;
};

class DoubleConnection : public IMbnConnection, public Counted {
public:
    explicit DoubleConnection(std::wstring interfaceId) : m_strInterfaceId(std::move(interfaceId)) {}
    DOUBLE_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMbnConnection) {
            *object = static_cast<IMbnConnection*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The connection of an interface has the interface's id.
    HRESULT STDMETHODCALLTYPE get_ConnectionID(BSTR* id) override { return GiveId(id); }
    HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR* id) override { return GiveId(id); }
    HRESULT STDMETHODCALLTYPE Connect(MBN_CONNECTION_MODE, LPCWSTR, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect(ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConnectionState(MBN_ACTIVATION_STATE*, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVoiceCallState(MBN_VOICE_CALL_STATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetActivationNetworkError(ULONG*) override { return E_NOTIMPL; }

private:
    // Each call allocates a new string that belongs to the caller, who gives it back with
    // SysFreeString. The allocator watch sees that, so a string the client forgets shows up in the
    // counters.
    HRESULT GiveId(BSTR* id)
    {
        if (!id)
            return E_POINTER;
        *id = HandOutString(m_strInterfaceId);
        return *id ? S_OK : E_OUTOFMEMORY;
    }
    std::wstring m_strInterfaceId;
};

// An interface; its PIN manager is the same object.
class DoubleInterface : public IMbnInterface, public IMbnPinManager, public Counted {
public:
    explicit DoubleInterface(std::wstring id) : m_strId(std::move(id)) {}
    DOUBLE_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // The class has two IUnknown bases. IUnknown is answered through IMbnInterface each time,
        // because COM compares objects by that pointer and both interfaces must lead to the same
        // one.
        if (iid == IID_IUnknown || iid == IID_IMbnInterface)
            *object = static_cast<IMbnInterface*>(this);
        else if (iid == IID_IMbnPinManager)
            *object = static_cast<IMbnPinManager*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR* id) override
    {
        if (!id)
            return E_POINTER;
        *id = HandOutString(m_strId);
        return *id ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetInterfaceCapability(MBN_INTERFACE_CAPS*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSubscriberInformation(IMbnSubscriberInformation**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetReadyState(MBN_READY_STATE* state) override
    {
        if (!state)
            return E_POINTER;
        *state = MBN_READY_STATE_INITIALIZED;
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
        *connection = new DoubleConnection(m_strId);
        return S_OK;
    }

    // IMbnPinManager
    HRESULT STDMETHODCALLTYPE GetPinList(SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPin(MBN_PIN_TYPE type, IMbnPin** pin) override
    {
        if (!pin)
            return E_POINTER;
        *pin = nullptr;
        {
            // The interface object can outlive its record, so presence is checked on each call. A
            // missing interface comes first, then the result set by the test, and only then the
            // PIN type: with getPinResult set to a failure, even an unsupported type gets that
            // failure and not E_INVALIDARG.
            Service& service = TheService();
            std::lock_guard<std::mutex> lock(service.mutex);
            InterfaceRecord* record = FindInterface(service, m_strId);
            if (!record)
                return E_FAIL; // the interface is gone
            if (FAILED(record->behaviour.getPinResult))
                return record->behaviour.getPinResult;
        }
        if (type != MBN_PIN_TYPE_PIN1 && type != MBN_PIN_TYPE_PIN2)
            return E_INVALIDARG;
        *pin = new DoublePin(m_strId, type);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPinState(ULONG*) override { return E_NOTIMPL; }

private:
    std::wstring m_strId;
};

// A safe array of the given interfaces (elements of type VT_UNKNOWN).
template <class Make>
HRESULT MakeArray(SAFEARRAY** out, Make make)
{
    if (!out)
        return E_POINTER;
    // The ids are copied under the mutex and the objects made after it is released. The array is a
    // snapshot: an interface added or removed later does not change it. With no interfaces the
    // result is an array of zero elements and S_OK, not an error.
    std::vector<std::wstring> ids;
    {
        Service& service = TheService();
        std::lock_guard<std::mutex> lock(service.mutex);
        for (const InterfaceRecord& record : service.interfaces)
            ids.push_back(record.id);
    }
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(ids.size()));
    if (!array)
        return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(ids.size()); ++i) {
        IUnknown* element = make(ids[i]);
        ::SafeArrayPutElement(array, &i, element); // takes its own reference
        // make returns the object with one reference, the array takes a second, and this gives
        // back the first. The array then holds the only one, and destroying it frees the object.
        element->Release();
    }
    *out = array;
    return S_OK;
}

class DoubleConnectionPoint : public IConnectionPoint, public Counted {
public:
    // The point keeps its manager alive, and the manager does not point back, so there is no
    // cycle. A client that still holds a connection point therefore delays the manager's end, and
    // with it the thread id that the manager's destructor records.
    DoubleConnectionPoint(IConnectionPointContainer* container, REFIID iid) : m_pContainer(container), m_iid(iid)
    {
        m_pContainer->AddRef();
    }
    ~DoubleConnectionPoint() override { m_pContainer->Release(); }
    DOUBLE_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
            *object = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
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
        m_pContainer->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie)
            return E_POINTER;
        // QueryInterface runs client code and so comes before the lock. The reference it gives is
        // the one the list keeps; the client's own reference to the sink is not touched.
        IUnknown* typed = nullptr;
        if (FAILED(sink->QueryInterface(m_iid, reinterpret_cast<void**>(&typed))) || !typed)
            return CONNECT_E_CANNOTCONNECT;
        Service& service = TheService();
        std::lock_guard<std::mutex> lock(service.mutex);
        *cookie = service.nextCookie++;
        service.sinks.push_back({*cookie, m_iid, typed});
        InterlockedIncrement(&g_advisedSinks);
        InterlockedIncrement(&g_advises);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override
    {
        IUnknown* sink = nullptr;
        {
            Service& service = TheService();
            std::lock_guard<std::mutex> lock(service.mutex);
            // The cookie alone is not enough: one obtained for the PIN events is refused by a
            // point for the interface manager's events. The sinks lie in the service and not in
            // the point, so any point for the same interface can end the connection, not just the
            // one that made it.
            auto it = std::find_if(service.sinks.begin(), service.sinks.end(),
                                   [&](const Sink& s) { return s.cookie == cookie && s.iid == m_iid; });
            if (it == service.sinks.end())
                return CONNECT_E_NOCONNECTION;
            sink = it->sink;
            service.sinks.erase(it);
        }
        InterlockedDecrement(&g_advisedSinks);
        InterlockedIncrement(&g_unadvises);
        // Released after the mutex is dropped, since this may be the sink's last reference and its
        // destructor is client code that may call the service again.
        sink->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

private:
    IConnectionPointContainer* m_pContainer;
    IID m_iid;
};

// The interface manager and the connection manager: one object of each
// class per creation; both are connection point containers.
class DoubleManager : public IMbnInterfaceManager,
                      public IMbnConnectionManager,
                      public IConnectionPointContainer,
                      public Counted {
public:
    // The factory makes this class for both class ids, so a client that creates an interface
    // manager and a connection manager raises g_managersCreated by 2. The thread ids noted here
    // and in the destructor let a test see on which thread the client created and released its
    // managers.
    DoubleManager()
    {
        InterlockedIncrement(&g_managersCreated);
        InterlockedExchange(&g_lastCreatorThread, static_cast<LONG>(::GetCurrentThreadId()));
    }
    ~DoubleManager() override { InterlockedExchange(&g_lastReleaseThread, static_cast<LONG>(::GetCurrentThreadId())); }
    DOUBLE_REFCOUNT
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IMbnInterfaceManager)
            *object = static_cast<IMbnInterfaceManager*>(this);
        else if (iid == IID_IMbnConnectionManager)
            *object = static_cast<IMbnConnectionManager*>(this);
        else if (iid == IID_IConnectionPointContainer)
            *object = static_cast<IConnectionPointContainer*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    // IMbnInterfaceManager
    HRESULT STDMETHODCALLTYPE GetInterface(LPCWSTR id, IMbnInterface** mbnInterface) override
    {
        if (!id || !mbnInterface)
            return E_POINTER;
        *mbnInterface = nullptr;
        if (!Present(id))
            return E_INVALIDARG;
        *mbnInterface = new DoubleInterface(id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInterfaces(SAFEARRAY** interfaces) override
    {
        // The cast goes through IMbnInterface because DoubleInterface has two IUnknown bases and a
        // direct conversion would be ambiguous. DoubleConnection has one, so GetConnections needs
        // no cast.
        return MakeArray(interfaces, [](const std::wstring& id) -> IUnknown* {
            return static_cast<IMbnInterface*>(new DoubleInterface(id));
        });
    }

    // IMbnConnectionManager
    HRESULT STDMETHODCALLTYPE GetConnection(LPCWSTR id, IMbnConnection** connection) override
    {
        if (!id || !connection)
            return E_POINTER;
        *connection = nullptr;
        if (!Present(id))
            return E_INVALIDARG;
        *connection = new DoubleConnection(id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnections(SAFEARRAY** connections) override
    {
        return MakeArray(connections, [](const std::wstring& id) -> IUnknown* { return new DoubleConnection(id); });
    }

    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        if (iid != IID_IMbnInterfaceManagerEvents && iid != IID_IMbnPinEvents)
            return CONNECT_E_NOCONNECTION;
        *point = new DoubleConnectionPoint(this, iid);
        return S_OK;
    }

private:
    static bool Present(const std::wstring& id)
    {
        Service& service = TheService();
        std::lock_guard<std::mutex> lock(service.mutex);
        return FindInterface(service, id) != nullptr;
    }
};

// The sinks advised for one notification interface, each with a reference
// of the caller's.
std::vector<IUnknown*> SinksOf(REFIID iid)
{
    // The references let the caller use the sinks after the mutex is dropped, even if a client
    // unadvises one meanwhile; such a sink still gets the notification under way. The caller must
    // release each one.
    std::vector<IUnknown*> result;
    Service& service = TheService();
    std::lock_guard<std::mutex> lock(service.mutex);
    for (const Sink& sink : service.sinks)
        if (sink.iid == iid) {
            sink.sink->AddRef();
            result.push_back(sink.sink);
        }
    return result;
}

// Takes the interface out of the list and tells the removal sinks (on the
// delivery thread).
void DeliverRemoval(const std::wstring& id)
{
    {
        // The record goes first, so a sink that asks for the interface from within its callback
        // already finds it gone. An id that is not in the list erases nothing, but the sinks are
        // told all the same.
        Service& service = TheService();
        std::lock_guard<std::mutex> lock(service.mutex);
        service.interfaces.erase(std::remove_if(service.interfaces.begin(), service.interfaces.end(),
                                                [&](const InterfaceRecord& r) { return r.id == id; }),
                                 service.interfaces.end());
    }
    // Only carries the id to the sinks. Its get_InterfaceID works, while its GetPin finds no
    // record and returns E_FAIL.
    IMbnInterface* removed = new DoubleInterface(id);
    for (IUnknown* sink : SinksOf(IID_IMbnInterfaceManagerEvents)) {
        static_cast<IMbnInterfaceManagerEvents*>(sink)->OnInterfaceRemoval(removed);
        InterlockedIncrement(&g_removalsSent);
        sink->Release();
    }
    removed->Release();
}

HRESULT STDMETHODCALLTYPE DoublePin::get_PinMode(MBN_PIN_MODE* mode)
{
    if (!mode)
        return E_POINTER;
    Service& service = TheService();
    std::lock_guard<std::mutex> lock(service.mutex);
    InterfaceRecord* record = FindInterface(service, m_strInterfaceId);
    if (!record)
        return E_FAIL;
    *mode = record->card.IsPinEnabled() ? MBN_PIN_MODE_ENABLED : MBN_PIN_MODE_DISABLED;
    return S_OK;
}

// Carries out a request on the interface's card; the status and the PIN
// information of its completion.
HRESULT Evaluate(InterfaceRecord& record, MBN_PIN_TYPE type, MbnDoubleOperation operation, const std::wstring& text,
                 const std::wstring& newText, MBN_PIN_INFO* info)
{
    // MBN_DOUBLE_ENTER has no case of its own: it keeps this starting value through the default
    // branch. The caller holds the service's mutex, because the record lies in the shared vector
    // and the card changes with the request.
    emudev::PinOp op = emudev::PinOp::Verify;
    switch (operation) {
    case MBN_DOUBLE_CHANGE:
        op = emudev::PinOp::Change;
        break;
    case MBN_DOUBLE_UNBLOCK:
        op = emudev::PinOp::Unblock;
        break;
    case MBN_DOUBLE_ENABLE:
        op = emudev::PinOp::Enable;
        break;
    case MBN_DOUBLE_DISABLE:
        op = emudev::PinOp::Disable;
        break;
    default:
        break;
    }
    const emudev::MbnCardAnswer answer = emudev::AnswerMbnRequest(record.card, op, type, Narrow(text), Narrow(newText));
    info->pinType = type;
    info->pinState = answer.pinState;
    info->attemptsRemaining = answer.nAttemptsRemaining;
    return answer.hrStatus;
}

void CopyText(wchar_t (&out)[64], LPCWSTR text)
{
    // A null text is stored as an empty one; hasText and hasNewText in the request tell the two
    // apart. wcsncpy writes no terminator when the text fills the count, hence the last element is
    // set by hand: of a text of 70 characters the first 63 are kept.
    out[0] = L'\0';
    if (text)
        std::wcsncpy(out, text, 63);
    out[63] = L'\0';
}

HRESULT DoublePin::Request(MbnDoubleOperation operation, LPCWSTR text, LPCWSTR newText, ULONG* requestId)
{
    // Counting and recording come before every check, so a test also sees requests that are
    // refused, lack a requestId or reach a removed interface.
    InterlockedIncrement(&g_pinRequests);
    Behaviour behaviour;
    {
        Service& service = TheService();
        std::lock_guard<std::mutex> lock(service.mutex);
        MbnDoubleRequest& last = service.lastRequest;
        last.operation = operation;
        last.pinType = m_type;
        last.hasText = text != nullptr;
        last.hasNewText = newText != nullptr;
        CopyText(last.text, text);
        CopyText(last.newText, newText);
        CopyText(last.interfaceId, m_strInterfaceId.c_str());
        InterfaceRecord* record = FindInterface(service, m_strInterfaceId);
        if (!record)
            return E_FAIL;
        // A copy, used after the lock is gone. The request keeps the behaviour it was made under,
        // even if the test sets another before the delivery runs.
        behaviour = record->behaviour;
    }
    if (!requestId)
        return E_POINTER;
    // A request refused here gets no id and posts nothing, so no completion follows it.
    if (FAILED(behaviour.requestResult))
        return behaviour.requestResult;
    static volatile LONG s_requestIds = 0;
    // Ids start at 1 and run on over all pins and resets. The id is stored for the caller before
    // the task is posted, because the completion can reach the sinks on the delivery thread before
    // this method has returned.
    const ULONG id = static_cast<ULONG>(InterlockedIncrement(&s_requestIds));
    *requestId = id;

    // The client may release the PIN object as soon as the call returns, while the task still uses
    // it. The task's last step gives this reference back, whether or not a completion was sent.
    AddRef(); // held by the delivery
    // The caller's texts are valid only during the call, so the task gets its own copies.
    const std::wstring first = text ? text : L"";
    const std::wstring second = newText ? newText : L"";
    TheDeliveries().Post([this, operation, first, second, behaviour, id] {
        // The removal comes before the completion. If it names this request's own interface and
        // completes is set, the lookup below finds no record, and the sinks get E_FAIL with the
        // zeroed PIN information, unless a status is forced. With completes off, the removal is
        // all they hear.
        if (!behaviour.removeOnRequest.empty())
            DeliverRemoval(behaviour.removeOnRequest);
        if (behaviour.completes) {
            MBN_PIN_INFO info{};
            HRESULT status = E_FAIL;
            {
                Service& service = TheService();
                std::lock_guard<std::mutex> lock(service.mutex);
                InterfaceRecord* record = FindInterface(service, m_strInterfaceId);
                if (record)
                    status = Evaluate(*record, m_type, operation, first, second, &info);
            }
            // Applied after the card has dealt with the request, so the card changes even when the
            // answer is forced: a wrong PIN still costs it an attempt, while the sinks see the
            // test's status and count. pinType and pinState stay as the card gave them.
            if (behaviour.forceStatus) {
                status = behaviour.status;
                info.attemptsRemaining = behaviour.attemptsRemaining;
            }
            // Every sink advised for PIN events is called, whichever PIN or interface the request
            // came from; a client picks out its own by the request id. The counter goes up per
            // sink, so one request with two sinks adds 2.
            for (IUnknown* sink : SinksOf(IID_IMbnPinEvents)) {
                auto* events = static_cast<IMbnPinEvents*>(sink);
                switch (operation) {
                case MBN_DOUBLE_ENTER:
                    events->OnEnterComplete(this, &info, id, status);
                    break;
                case MBN_DOUBLE_CHANGE:
                    events->OnChangeComplete(this, &info, id, status);
                    break;
                case MBN_DOUBLE_UNBLOCK:
                    events->OnUnblockComplete(this, &info, id, status);
                    break;
                case MBN_DOUBLE_ENABLE:
                    events->OnEnableComplete(this, &info, id, status);
                    break;
                default:
                    events->OnDisableComplete(this, &info, id, status);
                    break;
                }
                InterlockedIncrement(&g_completionsSent);
                sink->Release();
            }
        }
        Release();
    });
    return S_OK;
}

// ---------------------------------------------------------------- class factory

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // g_factory is a static object that is never deleted, so its counts are fixed and do not enter
    // g_liveObjects.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        HRESULT failure;
        {
            Service& service = TheService();
            std::lock_guard<std::mutex> lock(service.mutex);
            // Read under the lock but acted on after it. A forced failure returns before any
            // manager is made, so g_managersCreated does not move.
            failure = service.creationResult;
        }
        if (FAILED(failure))
            return failure;
        DoubleManager* manager = new DoubleManager();
        const HRESULT hr = manager->QueryInterface(iid, object);
        // Drops the creator's reference. After a successful QueryInterface the client holds the
        // only one; for an unknown interface this is the last, and the manager is deleted at once,
        // though it has been counted as created.
        manager->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};
Factory g_factory;

} // namespace

// ---------------------------------------------------------------- exports

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_MbnInterfaceManager && clsid != CLSID_MbnConnectionManager)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, object);
}

extern "C" HRESULT WINAPI DllCanUnloadNow()
{
    return g_liveObjects == 0 ? S_OK : S_FALSE;
}

extern "C" void MbnDouble_Reset()
{
    // The thread must run before the drain, since without one Drain returns at once and leaves old
    // tasks queued. Draining first keeps a late delivery of the previous test from reaching the
    // state set up for the next.
    TheDeliveries().Start();
    TheDeliveries().Drain();
    std::vector<IUnknown*> sinks;
    {
        Service& service = TheService();
        std::lock_guard<std::mutex> lock(service.mutex);
        service.interfaces.clear();
        for (const Sink& sink : service.sinks)
            sinks.push_back(sink.sink);
        service.sinks.clear();
        service.creationResult = S_OK;
        service.lastRequest = MbnDoubleRequest{};
        // Strings still out from before the reset are forgotten, so freeing one later does not
        // count for the next test.
        service.trackedBlocks.clear();
        // Registered once and kept over later resets. COM accepts a single spy per process, so
        // this can fail; strings then count as untracked, and the next reset tries again.
        if (!g_bWatching)
            g_bWatching = ::CoRegisterMallocSpy(&g_watch) == S_OK;
    }
    // Releasing a sink can run client code, so it waits until the mutex is free. The counters are
    // cleared after it, because these releases may end a manager and set g_lastReleaseThread.
    for (IUnknown* sink : sinks)
        sink->Release();
    for (volatile LONG* counter : {&g_managersCreated, &g_bstrsHandedOut, &g_bstrsFreed, &g_bstrsUntracked,
                                   &g_advisedSinks, &g_advises, &g_unadvises, &g_pinRequests, &g_completionsSent,
                                   &g_removalsSent, &g_lastCreatorThread, &g_lastReleaseThread})
        InterlockedExchange(counter, 0);
}

extern "C" void MbnDouble_AddInterface(const wchar_t* interfaceId)
{
    Service& service = TheService();
    std::lock_guard<std::mutex> lock(service.mutex);
    // Starts with a fresh card and the default behaviour, so MbnDouble_SetBehaviour has to come
    // after this call. No sink is told of the new interface.
    InterfaceRecord record;
    record.id = interfaceId ? interfaceId : L"";
    service.interfaces.push_back(record);
}

extern "C" void MbnDouble_RemoveInterface(const wchar_t* interfaceId)
{
    const std::wstring id = interfaceId ? interfaceId : L"";
    // Goes through the queue so that the sinks are called on the delivery thread, as with a
    // removal during a request, and after the deliveries already waiting. The drain makes the call
    // return only when the sinks have been told. It must not be made from a sink's callback, where
    // the drain would wait for itself.
    TheDeliveries().Post([id] { DeliverRemoval(id); });
    TheDeliveries().Drain();
}

extern "C" void MbnDouble_SetBehaviour(const wchar_t* interfaceId, const MbnDoubleBehaviour* behaviour)
{
    Service& service = TheService();
    std::lock_guard<std::mutex> lock(service.mutex);
    InterfaceRecord* record = FindInterface(service, interfaceId ? interfaceId : L"");
    if (!record)
        return;
    // Goes back to the defaults first, so a null behaviour resets the interface and nothing of an
    // earlier setting remains. The removal id is copied, so the caller's pointer need only last
    // for this call. An unknown interface is ignored.
    record->behaviour = Behaviour();
    if (behaviour) {
        record->behaviour.getPinResult = behaviour->getPinResult;
        record->behaviour.requestResult = behaviour->requestResult;
        record->behaviour.completes = behaviour->completes != FALSE;
        record->behaviour.forceStatus = behaviour->forceStatus != FALSE;
        record->behaviour.status = behaviour->status;
        record->behaviour.attemptsRemaining = behaviour->attemptsRemaining;
        record->behaviour.removeOnRequest = behaviour->removeOnRequest ? behaviour->removeOnRequest : L"";
    }
}

extern "C" void MbnDouble_FailCreation(HRESULT result)
{
    Service& service = TheService();
    std::lock_guard<std::mutex> lock(service.mutex);
    // Holds for later creations until it is set again or the service is reset. Only failure codes
    // have an effect; S_OK lets creation work again.
    service.creationResult = result;
}

extern "C" void MbnDouble_GetCounters(MbnDoubleCounters* counters)
{
    if (!counters)
        return;
    // The values are read one by one without a lock, so they can come from slightly different
    // moments while deliveries run. After MbnDouble_Drain the posted completions and removals are
    // in the figures.
    counters->liveObjects = g_liveObjects;
    counters->managersCreated = g_managersCreated;
    counters->bstrsHandedOut = g_bstrsHandedOut;
    counters->bstrsFreed = g_bstrsFreed;
    counters->bstrsUntracked = g_bstrsUntracked;
    counters->advisedSinks = g_advisedSinks;
    counters->advises = g_advises;
    counters->unadvises = g_unadvises;
    counters->pinRequests = g_pinRequests;
    counters->completionsSent = g_completionsSent;
    counters->removalsSent = g_removalsSent;
    counters->lastCreatorThread = static_cast<DWORD>(g_lastCreatorThread);
    counters->lastReleaseThread = static_cast<DWORD>(g_lastReleaseThread);
}

extern "C" void MbnDouble_GetLastRequest(MbnDoubleRequest* request)
{
    if (!request)
        return;
    Service& service = TheService();
    std::lock_guard<std::mutex> lock(service.mutex);
    *request = service.lastRequest;
}

extern "C" BOOL MbnDouble_GetPinState(const wchar_t* interfaceId, MbnDoublePinState* state)
{
    if (!state)
        return FALSE;
    Service& service = TheService();
    std::lock_guard<std::mutex> lock(service.mutex);
    InterfaceRecord* record = FindInterface(service, interfaceId ? interfaceId : L"");
    if (!record)
        return FALSE;
    // A reference into the record, usable because the lock is held until the return. Lock 0 is
    // PIN1 and lock 1 is PIN2; the PUK count reported is PIN1's.
    const emudev::CodeLock& pin1 = record->card.Lock(0);
    state->pin1Attempts = static_cast<ULONG>(pin1.nAttempts);
    state->pin2Attempts = static_cast<ULONG>(record->card.Lock(1).nAttempts);
    state->pukAttempts = static_cast<ULONG>(pin1.nPukAttempts);
    state->pin1Enabled = record->card.IsPinEnabled();
    const std::wstring code(pin1.strCode.begin(), pin1.strCode.end());
    std::wcsncpy(state->pin1, code.c_str(), 31);
    state->pin1[31] = L'\0';
    return TRUE;
}

extern "C" void MbnDouble_Drain()
{
    TheDeliveries().Drain();
}

extern "C" void MbnDouble_Shutdown()
{
    // Has to run before the module is unloaded: the delivery thread executes this module's code,
    // and COM calls g_watch, which lies in its data.
    TheDeliveries().Drain();
    TheDeliveries().Stop();
    // COM refuses to let go of the spy while blocks allocated under it are still in use. The flag
    // then stays set, because the watch is still being called and a later reset must not register
    // it a second time.
    if (g_bWatching && ::CoRevokeMallocSpy() == S_OK)
        g_bWatching = false;
}
