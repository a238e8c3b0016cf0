// A test double of the Windows Mobile Broadband service, built as an
// in-process COM server for CLSID_MbnInterfaceManager and
// CLSID_MbnConnectionManager. Its objects are the emulator's (emulator/mbn),
// hosted here on the real COM runtime: BSTRs and safe arrays of OLE
// Automation, the objects counted for the tests, completions on a service
// thread of the module's own. See MbnServiceDouble.h for how a test
// controls it.
#include "MbnServiceDouble.h"

#include <objbase.h>
#include <ocidl.h>
#include <oleauto.h>
#include <olectl.h>

#include <cwchar>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "MbnService.h"
#include "ServiceThread.h"

namespace {

// ---------------------------------------------------------------- counts

volatile LONG g_liveObjects = 0;
// The counters are changed with interlocked calls, since managers and strings may be made and
// freed on any thread.
volatile LONG g_managersCreated = 0;
volatile LONG g_bstrsHandedOut = 0;
volatile LONG g_bstrsFreed = 0;
// Strings whose block could not be identified. Their freeing is not seen, so a leak check must
// allow for them: handed out 5, untracked 1 and freed 4 means none is outstanding.
volatile LONG g_bstrsUntracked = 0;
volatile LONG g_lastCreatorThread = 0;
volatile LONG g_lastReleaseThread = 0;

// The id strings handed out, by allocation.
struct Blocks {
    // Guards the set: the spy's callback erases from it on whichever thread frees a block.
    std::mutex mutex;
    std::set<void*> tracked;
};

Blocks& TheBlocks()
{
    static Blocks* blocks = new Blocks(); // never destroyed: used until the module unloads
    return *blocks;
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
    // The spy is a static object, so its reference counts are fixed numbers and Release destroys
    // nothing.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T request) override { return request; }
    void* STDMETHODCALLTYPE PostAlloc(void* actual) override
    {
        // Only the first block allocated while this thread captures is kept.
        if (t_bCapture && !t_pCaptured)
            t_pCaptured = actual;
        return actual;
    }
    void* STDMETHODCALLTYPE PreFree(void* request, BOOL) override
    {
        if (request) {
            Blocks& blocks = TheBlocks();
            std::lock_guard<std::mutex> lock(blocks.mutex);
            // The address is erased before the block is really freed. Once freed, another
            // allocation may get the same address, and its release must not count as a string's.
            if (blocks.tracked.erase(request))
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
    // The remaining callbacks hand their arguments through unchanged; only allocation and freeing
    // matter here.
    void* STDMETHODCALLTYPE PostRealloc(void* actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreGetSize(void* request, BOOL) override { return request; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL) override { return actual; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* request, BOOL) override { return request; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}

    // Per thread, so an allocation made elsewhere during SysAllocString is not taken for the
    // string's block.
    static thread_local bool t_bCapture;
    static thread_local void* t_pCaptured;
};
thread_local bool AllocatorWatch::t_bCapture = false;
thread_local void* AllocatorWatch::t_pCaptured = nullptr;
AllocatorWatch g_watch;
// True while the spy is registered, so that it is registered once and revoked only if it was.
bool g_bWatching = false;

// An id string handed out by the service, remembered by its block.
BSTR HandOutString(const std::wstring& text)
{
    // Capturing covers the SysAllocString call alone; other allocations of this thread would
    // otherwise be mistaken for the string.
    AllocatorWatch::t_bCapture = true;
    AllocatorWatch::t_pCaptured = nullptr;
    BSTR result = ::SysAllocString(text.c_str());
    AllocatorWatch::t_bCapture = false;
    if (!result)
        return nullptr;
    InterlockedIncrement(&g_bstrsHandedOut);
    void* block = AllocatorWatch::t_pCaptured;
    const BYTE* text8 = reinterpret_cast<const BYTE*>(result);
    // A BSTR points past its length prefix, so the text must begin 1 to 16 bytes into the captured
    // block. For a block at 0x1000, text at 0x1008 is accepted, while text at 0x1000 or 0x1020 is
    // not. Without a registered spy nothing is captured and the string counts as untracked.
    if (block && text8 > static_cast<BYTE*>(block) && text8 <= static_cast<BYTE*>(block) + 16) {
        Blocks& blocks = TheBlocks();
        std::lock_guard<std::mutex> lock(blocks.mutex);
        blocks.tracked.insert(block);
    } else {
        InterlockedIncrement(&g_bstrsUntracked);
    }
    return result;
}

// ---------------------------------------------------------------- the service

emumbn::CServiceThread& TheThread()
{
    static auto* thread = new emumbn::CServiceThread(); // stopped by MbnDouble_Shutdown, never destroyed
    return *thread;
}

bool IsManager(emumbn::MbnObject kind)
{
    return kind == emumbn::MbnObject::InterfaceManager || kind == emumbn::MbnObject::ConnectionManager;
}

class DoubleHost : public emumbn::IMbnServiceHost {
public:
    void ObjectMade(emumbn::MbnObject kind) override
    {
        // All kinds count as live objects; only managers also leave a thread id, so a test can
        // tell on which thread they were created and let go.
        InterlockedIncrement(&g_liveObjects);
        if (IsManager(kind)) {
            InterlockedIncrement(&g_managersCreated);
            InterlockedExchange(&g_lastCreatorThread, static_cast<LONG>(::GetCurrentThreadId()));
        }
    }
    void ObjectGone(emumbn::MbnObject kind) override
    {
        // The thread is stored before the live count drops, so whoever sees the count reach zero
        // also finds the releasing thread's id.
        if (IsManager(kind))
            InterlockedExchange(&g_lastReleaseThread, static_cast<LONG>(::GetCurrentThreadId()));
        InterlockedDecrement(&g_liveObjects);
    }
    BSTR NewString(const std::wstring& text) override { return HandOutString(text); }
    HRESULT NewArray(std::vector<IUnknown*> elements, SAFEARRAY** array) override
    {
        // An empty list gives an empty array and S_OK, not a null array.
        SAFEARRAY* made = ::SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(elements.size()));
        for (LONG i = 0; i < static_cast<LONG>(elements.size()); ++i) {
            if (made)
                ::SafeArrayPutElement(made, &i, elements[static_cast<size_t>(i)]); // takes its own reference
            // Drops the reference passed in, leaving the array's own. It also runs when the array
            // could not be made, so the elements are used up either way.
            elements[static_cast<size_t>(i)]->Release();
        }
        *array = made;
        return made ? S_OK : E_OUTOFMEMORY;
    }
    void Post(std::function<void()> task) override { TheThread().Post(std::move(task)); }
};

emumbn::CMbnService& TheService()
{
    // The host comes first because the service keeps a reference to it. Both are made on the first
    // call, not when the module loads.
    static auto* host = new DoubleHost();                  // never destroyed: used until the module unloads
    static auto* service = new emumbn::CMbnService(*host); // likewise
    return *service;
}

// Guards g_creationResult, which a test may set while another thread is creating a manager.
std::mutex g_creationMutex;
HRESULT g_creationResult = S_OK;

// The SIM of a new interface: the card model's default codes, PIN request on.
emudev::SimCardConfig DefaultCard()
{
    emudev::SimCardConfig config;
    config.bPinEnabled = true;
    return config;
}

std::wstring IdOf(const wchar_t* interfaceId)
{
    // A null id becomes the empty one, since a std::wstring cannot be built from a null pointer.
    return interfaceId ? interfaceId : L"";
}

// ---------------------------------------------------------------- class factory

// One factory per class: the interface manager's and the connection manager's.
class Factory : public IClassFactory {
public:
    explicit Factory(bool connectionManager) : m_bConnectionManager(connectionManager) {}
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
    // Both factories are static objects, so counting references would have no effect; they also
    // stay out of the live objects.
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
            // The lock covers only the copy, so no manager is made while it is held.
            std::lock_guard<std::mutex> lock(g_creationMutex);
            failure = g_creationResult;
        }
        // Only failure codes stop the creation; S_OK or another success code lets it go on.
        if (FAILED(failure))
            return failure;
        IUnknown* manager =
            m_bConnectionManager ? TheService().NewConnectionManager() : TheService().NewInterfaceManager();
        const HRESULT hr = manager->QueryInterface(iid, object);
        // The manager arrives with one reference and QueryInterface adds the caller's. This drops
        // the first, so if the interface is not supported the manager is destroyed here, though it
        // still counts as created.
        manager->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    bool m_bConnectionManager;
};
Factory g_interfaceManagerFactory(false);
Factory g_connectionManagerFactory(true);

int OperationOf(const std::optional<emumbn::PinOperation>& operation)
{
    // An absent operation means no request was recorded since the last reset.
    if (!operation)
        return MBN_DOUBLE_NONE;
    switch (*operation) {
    case emumbn::PinOperation::Enter:
        return MBN_DOUBLE_ENTER;
    case emumbn::PinOperation::Change:
        return MBN_DOUBLE_CHANGE;
    case emumbn::PinOperation::Unblock:
        return MBN_DOUBLE_UNBLOCK;
    case emumbn::PinOperation::Enable:
        return MBN_DOUBLE_ENABLE;
    case emumbn::PinOperation::Disable:
        // Disable leaves the switch for the final return, so the function has a result on each
        // path.
        break;
    }
    return MBN_DOUBLE_DISABLE;
}

template <size_t N>
void CopyText(wchar_t (&out)[N], const std::wstring& text)
{
    // wcsncpy writes no terminator when the text fills the space, hence the explicit one. With N =
    // 8, "12345678" is cut to "1234567"; shorter text is padded with zeros.
    std::wcsncpy(out, text.c_str(), N - 1);
    out[N - 1] = L'\0';
}

} // namespace

// ---------------------------------------------------------------- exports

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid == CLSID_MbnInterfaceManager)
        return g_interfaceManagerFactory.QueryInterface(iid, object);
    if (clsid == CLSID_MbnConnectionManager)
        return g_connectionManagerFactory.QueryInterface(iid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT WINAPI DllCanUnloadNow()
{
    // Connection points, PINs and the other objects count here too, not just managers, so one
    // still referenced keeps the module loaded.
    return g_liveObjects == 0 ? S_OK : S_FALSE;
}

extern "C" void MbnDouble_Reset()
{
    // Waits first, so that tasks left over from the test before cannot call its sinks or raise the
    // counters once they are cleared.
    TheThread().WaitIdle();
    emumbn::CMbnService& service = TheService();
    service.Clear();
    service.ForgetSinks();
    // After the two steps above, so that whatever they cause to be counted is zeroed as well.
    service.ResetTotals();
    {
        std::lock_guard<std::mutex> lock(g_creationMutex);
        g_creationResult = S_OK;
    }
    {
        Blocks& blocks = TheBlocks();
        std::lock_guard<std::mutex> lock(blocks.mutex);
        // Strings from before the reset are forgotten: freeing one later does not raise the freed
        // count of the next test.
        blocks.tracked.clear();
        // If registration fails, the next reset tries again. Until the spy is in place, handed-out
        // strings count as untracked.
        if (!g_bWatching)
            g_bWatching = ::CoRegisterMallocSpy(&g_watch) == S_OK;
    }
    // The live-object count is not reset: objects still held will lower it later, and
    // DllCanUnloadNow relies on it.
    for (volatile LONG* counter : {&g_managersCreated, &g_bstrsHandedOut, &g_bstrsFreed, &g_bstrsUntracked,
                                   &g_lastCreatorThread, &g_lastReleaseThread})
        InterlockedExchange(counter, 0);
}

extern "C" void MbnDouble_AddInterface(const wchar_t* interfaceId)
{
    // Does not wait for the arrival notice; a test that needs it delivered calls MbnDouble_Drain.
    TheService().AddInterface(IdOf(interfaceId), DefaultCard());
}

extern "C" void MbnDouble_RemoveInterface(const wchar_t* interfaceId)
{
    TheService().RemoveInterface(IdOf(interfaceId));
    // On return the sinks have had the removal. Called from a task on the service thread, the wait
    // ends at once and the notice comes later.
    TheThread().WaitIdle();
}

extern "C" void MbnDouble_SetBehaviour(const wchar_t* interfaceId, const MbnDoubleBehaviour* behaviour)
{
    // A null behaviour leaves these defaults in place, which puts the interface back to normal.
    emumbn::MbnBehaviour told;
    if (behaviour) {
        told.getPinResult = behaviour->getPinResult;
        // The service refuses on any code but S_OK, so a success code such as S_FALSE is turned
        // into S_OK to let the request through.
        told.requestResult = FAILED(behaviour->requestResult) ? behaviour->requestResult : S_OK;
        told.completes = behaviour->completes != FALSE;
        if (behaviour->forceStatus)
            told.forced = emumbn::PinCompletion{behaviour->status, behaviour->attemptsRemaining};
        told.removeOnRequest = IdOf(behaviour->removeOnRequest);
    }
    // The interface must have been added before; for an unknown id the behaviour is dropped.
    TheService().SetBehaviour(IdOf(interfaceId), told);
}

extern "C" void MbnDouble_SetPinAnswer(MbnDoublePinAnswerFn answer, void* context)
{
    if (!answer) {
        TheService().SetPinRequestHook(nullptr);
        return;
    }
    TheService().SetPinRequestHook(
        [answer, context](const emumbn::PinRequest& request) -> std::optional<emumbn::PinCompletion> {
            MbnDoublePinRequest shown{};
            shown.operation = OperationOf(request.operation);
            shown.pinType = request.pinType;
            // These texts belong to the request and are valid only during the call; an answer
            // function that keeps them must copy them.
            shown.interfaceId = request.interfaceId.c_str();
            shown.code = request.code.c_str();
            shown.newCode = request.newCode.c_str();
            // What the sinks get if the function returns TRUE without writing its results: success
            // with 0 attempts.
            HRESULT status = S_OK;
            ULONG attempts = 0;
            if (!answer(context, &shown, &status, &attempts))
                return std::nullopt;
            return emumbn::PinCompletion{status, attempts};
        });
}

extern "C" void MbnDouble_FailCreation(HRESULT result)
{
    std::lock_guard<std::mutex> lock(g_creationMutex);
    // Stays in force for later creations until it is set again or the double is reset.
    g_creationResult = result;
}

extern "C" void MbnDouble_GetCounters(MbnDoubleCounters* counters)
{
    if (!counters)
        return;
    const emumbn::MbnServiceCounters service = TheService().Counters();
    // The values are read one after another, so they agree with each other only when nothing is
    // running; drain first to compare them.
    counters->liveObjects = g_liveObjects;
    counters->managersCreated = g_managersCreated;
    counters->bstrsHandedOut = g_bstrsHandedOut;
    counters->bstrsFreed = g_bstrsFreed;
    counters->bstrsUntracked = g_bstrsUntracked;
    counters->advisedSinks = static_cast<LONG>(service.advisedSinks);
    counters->advises = static_cast<LONG>(service.advises);
    counters->unadvises = static_cast<LONG>(service.unadvises);
    counters->pinRequests = static_cast<LONG>(service.pinRequests);
    counters->completionsSent = static_cast<LONG>(service.completionsSent);
    counters->removalsSent = static_cast<LONG>(service.removalsSent);
    counters->lastCreatorThread = static_cast<DWORD>(g_lastCreatorThread);
    counters->lastReleaseThread = static_cast<DWORD>(g_lastReleaseThread);
}

extern "C" void MbnDouble_GetLastRequest(MbnDoubleRequest* request)
{
    if (!request)
        return;
    const emumbn::MbnRequestRecord last = TheService().LastRequest();
    *request = MbnDoubleRequest{};
    request->operation = OperationOf(last.operation);
    request->pinType = last.pinType;
    // Tells a null text from an empty one, as both are copied out below as an empty string.
    request->hasText = last.code.has_value();
    request->hasNewText = last.newCode.has_value();
    CopyText(request->text, last.code.value_or(L""));
    CopyText(request->newText, last.newCode.value_or(L""));
    CopyText(request->interfaceId, last.interfaceId);
}

extern "C" BOOL MbnDouble_GetPinState(const wchar_t* interfaceId, MbnDoublePinState* state)
{
    if (!state)
        return FALSE;
    // The state is filled under the service's lock, so its numbers belong together. For an unknown
    // id the result is FALSE and the state is left as it was.
    return TheService().ReadCard(IdOf(interfaceId), [&](const emudev::CSimCard& card) {
        const emudev::CodeLock& pin1 = card.Lock(0);
        state->pin1Attempts = static_cast<ULONG>(pin1.nAttempts);
        state->pin2Attempts = static_cast<ULONG>(card.Lock(1).nAttempts);
        // The PUK count is that of the first lock, PIN1; the one of PIN2 is not reported.
        state->pukAttempts = static_cast<ULONG>(pin1.nPukAttempts);
        state->pin1Enabled = card.IsPinEnabled();
        // Each character is widened on its own, which keeps digits as they are.
        CopyText(state->pin1, std::wstring(pin1.strCode.begin(), pin1.strCode.end()));
    });
}

extern "C" void MbnDouble_Drain()
{
    TheThread().WaitIdle();
}

extern "C" void MbnDouble_Shutdown()
{
    // Stops the thread first, which still runs the queued tasks, so the strings they free are seen
    // by the spy.
    TheThread().Stop();
    // If COM does not revoke the spy at once the flag stays set, and a later reset does not
    // register it a second time.
    if (g_bWatching && ::CoRevokeMallocSpy() == S_OK)
        g_bWatching = false;
}
