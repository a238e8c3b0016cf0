// Device event dispatch: the detection module's events, the subscriber
// lists and the device-event and completion threads.
#include "DeviceMgrImpl.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "Platform/Clock.h"

namespace {

// How long CompleteDeviceInit waits for the SIM, and its pauses.
constexpr int64_t kSimReadyLimitSeconds = 60;
constexpr uint32_t kSimReadyPauseMs = 2000;
constexpr uint32_t kSimNotReadyPauseMs = 2000;
constexpr uint32_t kDeviceGonePauseMs = 1000;

// Characters of szDeviceId read from an event record: the last byte of the
// field is always the terminator of the copy.
constexpr size_t kMaxDeviceIdChars = sizeof(PRODUCT_INFO::szDeviceId) - 1;

constexpr const char* kOnDeviceEventEnter = "OnDeviceEvent enter";

// Codes passed on only once the device is ready, and not acted on otherwise.
// These are the codes of the boundary's blocks that have no handling of
// their own below and are not among the unlisted ones.
bool IsGatedCode(int code)
{
    if (!dmp::InEventBlocks(code) || dmp::IsUnlistedEvent(code))
        return false;
    switch (code) {
    case EVT_DEVICE_ARRIVED:
    case EVT_DEVICE_REJECT:
    case EVT_DEVICE_SWITCH:
    case EVT_DEVICE_REJECT_3:
    case EVT_DEVICE_LIST:
    case EVT_SIM_STATE:
    case EVT_INIT_COMPLETE:
    case EVT_DEVICE_REJECT_2:
        return false;
    default:
        return true;
    }
}

// Copies one record of a device list without trusting its terminator.
PRODUCT_INFO CopyProductRecord(const PRODUCT_INFO& source)
{
    PRODUCT_INFO copy{};
    const void* end = std::memchr(source.szDeviceId, '\0', kMaxDeviceIdChars);
    const size_t length =
        end ? static_cast<size_t>(static_cast<const char*>(end) - source.szDeviceId) : kMaxDeviceIdChars;
    std::memcpy(copy.szDeviceId, source.szDeviceId, length);
    copy.iPort = source.iPort;
    copy.iExtra = source.iExtra;
    return copy;
}

// Marks a walk over a subscriber list; when the outermost walk ends, the
// entries nulled by removals during the walk are dropped.
template <class T>
class SubscriberWalk {
public:
    SubscriberWalk(std::list<T*>& list, int& walks, bool& nulled) : m_list(list), m_walks(walks), m_nulled(nulled)
    {
        ++m_walks;
    }
    ~SubscriberWalk()
    {
        if (--m_walks == 0 && m_nulled) {
            m_list.remove(nullptr);
            m_nulled = false;
        }
    }
    SubscriberWalk(const SubscriberWalk&) = delete;
    SubscriberWalk& operator=(const SubscriberWalk&) = delete;

private:
    std::list<T*>& m_list;
    int& m_walks;
    bool& m_nulled;
};

// Removes every entry equal to the subscriber; during a walk the entries are
// nulled instead, so that the walk's position stays valid.
template <class T>
void RemoveSubscriber(std::list<T*>& list, int walks, bool& nulled, T* subscriber)
{
    if (walks == 0) {
        list.remove(subscriber);
        return;
    }
    for (T*& entry : list) {
        if (entry == subscriber) {
            entry = nullptr;
            nulled = true;
        }
    }
}

} // namespace

void CDeviceMgrImpl::EventCallback(int code, void* data)
{
    try {
        JMutexAutoLock lock(m_callbackMutex);
        SubscriberWalk<IDeviceMgrEvent> walk(m_lstCallbacks, m_nCallbackWalks, m_bCallbacksNulled);
        // Entries appended by a subscriber during the walk are reached too.
        for (auto it = m_lstCallbacks.begin(); it != m_lstCallbacks.end(); ++it) {
            if (m_bExiting.load(std::memory_order_acquire))
                break;
            if (IDeviceMgrEvent* subscriber = *it)
                subscriber->OnDeviceMgrEvent(code, data);
        }
    } catch (...) {
        // The walk ends at the failing subscriber; the lock is already free.
        Log(2, __LINE__, "EventCallback exception!");
    }
}

void CDeviceMgrImpl::ForwardIfReady(int code, void* data)
{
    // m_bReady is written under the state mutex; reading the one flag needs
    // no lock of its own, which keeps the event path to a single lock.
    if (m_bReady.load(std::memory_order_acquire))
        EventCallback(code, data);
}

void CDeviceMgrImpl::RegisterDeviceCallback(IDeviceMgrEvent* callback)
{
    if (!callback)
        return;
    try {
        JMutexAutoLock lock(m_callbackMutex);
        m_lstCallbacks.push_back(callback);
    } catch (...) {
        Log(2, __LINE__, "RegisterDeviceCallback exception!");
    }
}

void CDeviceMgrImpl::UnRegisterDeviceCallback(IDeviceMgrEvent* callback)
{
    if (!callback)
        return;
    try {
        JMutexAutoLock lock(m_callbackMutex);
        RemoveSubscriber(m_lstCallbacks, m_nCallbackWalks, m_bCallbacksNulled, callback);
    } catch (...) {
        Log(2, __LINE__, "UnRegisterDeviceCallback exception!");
    }
}

bool CDeviceMgrImpl::RegisterInitCallback(IDeviceInitializeEvent* callback)
{
    if (!callback)
        return false;
    try {
        JMutexAutoLock lock(m_initCallbackMutex);
        m_lstInitCallbacks.push_back(callback);
    } catch (...) {
        Log(2, __LINE__, "RegisterInitCallback exception!");
    }
    return true;
}

bool CDeviceMgrImpl::UnRegisterInitCallback(IDeviceInitializeEvent* callback)
{
    if (!callback)
        return false;
    try {
        JMutexAutoLock lock(m_initCallbackMutex);
        RemoveSubscriber(m_lstInitCallbacks, m_nInitCallbackWalks, m_bInitCallbacksNulled, callback);
    } catch (...) {
        Log(2, __LINE__, "UnRegisterInitCallback exception!");
    }
    return true;
}

bool CDeviceMgrImpl::OnDeviceEvent(int code, void* data)
{
    LogOrTrace("OnDeviceEvent", 4, __LINE__, kOnDeviceEventEnter);
    // The modem's own events, the bulk of the traffic, come first. They touch
    // nothing but the ready flag and the subscriber list, whose walk holds the
    // callback mutex and checks the exiting flag before every call; the
    // destructor takes that mutex once the flag is set, so such an event
    // needs no in-flight count of its own.
    if (IsGatedCode(code)) {
        if (!m_bExiting.load())
            ForwardIfReady(code, data);
        return true;
    }
    // Counted before the exiting check, so the destructor either sees this
    // call or this call sees the exiting flag.
    struct InFlight {
        std::atomic<int>& count;
        explicit InFlight(std::atomic<int>& c) : count(c) { ++count; }
        ~InFlight() { --count; }
        InFlight(const InFlight&) = delete;
        InFlight& operator=(const InFlight&) = delete;
    } inFlight(m_nEventsInFlight);
    if (m_bExiting.load())
        return true;
    try {
        switch (code) {
        case EVT_DEVICE_ARRIVED:
            // Passed on even before the initialisation completes.
            EventCallback(code, data);
            return true;
        case EVT_DEVICE_REJECT:
        case EVT_DEVICE_REJECT_3:
        case EVT_DEVICE_REJECT_2: {
            m_bPinPending.store(false);
            const int kind = code == EVT_DEVICE_REJECT ? 1 : code == EVT_DEVICE_REJECT_2 ? 2 : 3;
            StartDeviceEventThread(kind, "DeviceEventThread StartThread false!");
            m_bDevicePresent.store(false);
            SetReadyFlag(false);
            // Not under the init mutex: the arrival thread holds it across its
            // notices and pauses, and this call must return at once. The flag
            // is a single atomic store that the arrival code reads once.
            m_bInitializing.store(false);
            EventCallback(code, data);
            Log(1, __LINE__, "DEVICE REJECT!");
            return true;
        }
        case EVT_DEVICE_SWITCH:
            SetReadyFlag(false);
            EventCallback(EVT_DEVICE_REJECT, data);
            Log(1, __LINE__, "DEVICE SWITCH!");
            return true;
        case EVT_DEVICE_LIST:
            return OnDeviceList(static_cast<const PRODUCT_LIST*>(data));
        case EVT_SIM_STATE: {
            // Without data the state is unknown: nothing changes and the
            // event is not passed on (subscribers read the state through it).
            if (!data)
                return false;
            const int state = *static_cast<const int*>(data);
            if (state == SIM_STATE_NONE && m_nSimState.exchange(SIM_STATE_NONE) != SIM_STATE_NONE)
                StartDeviceEventThread(4, "SIM_STATE_NONE DeviceEventThread StartThread false!");
            ForwardIfReady(code, data);
            return true;
        }
        case EVT_INIT_COMPLETE:
            return true;
        default:
            break;
        }
        ForwardIfReady(code, data);
        Log(3, __LINE__, "unknow event type");
        return false;
    } catch (...) {
        Log(2, __LINE__, "OnDeviceEvent exception!");
        return false;
    }
}

bool CDeviceMgrImpl::OnDeviceList(const PRODUCT_LIST* list)
{
    // A list without its header, or with records but no record pointer,
    // cannot be read: it changes nothing.
    if (!list)
        return false;
    const int count = list->iCount;
    if (count > 0 && !list->pProducts)
        return false;
    std::unique_ptr<std::vector<PRODUCT_INFO>> devices;
    try {
        devices = std::make_unique<std::vector<PRODUCT_INFO>>();
        if (count > 0) {
            devices->reserve(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                devices->push_back(CopyProductRecord(list->pProducts[i]));
        }
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    if (devices->empty()) {
        // No device reported: nothing is served any more.
        JMutexAutoLock lock(m_stateMutex);
        m_bReady.store(false);
        m_bDevicePresent.store(false);
    }
    LogOrTrace("OnDeviceEvent", 4, __LINE__, "to start thread: DeviceChang");
    HandOverDeviceList(std::move(devices));
    return true;
}

// Each list is the whole set of modems the detection module sees, so a list
// that comes in while the arrival task still runs must not be dropped: it
// becomes the pending list (replacing an older pending one, which is freed)
// and the task takes it up after its current list.
//
// Why nothing is lost: m_bArrivalBusy is set here, under m_arrivalMutex,
// before the task is started, and cleared by the task in the same locked step
// in which it finds no pending list (NextPendingList), after which the task
// only returns. So a list either comes in while the flag is set and is found
// by the task, or finds the flag clear and starts a task of its own. In the
// second case the previous task may not have left its thread yet: the start is
// then refused as still running, which can only last until that thread has
// returned from its routine, so it is tried again. No other wait is made here.
void CDeviceMgrImpl::HandOverDeviceList(std::unique_ptr<std::vector<PRODUCT_INFO>> devices)
{
    std::unique_ptr<std::vector<PRODUCT_INFO>> dropped; // freed once the lock is released
    {
        std::lock_guard<std::mutex> lock(m_arrivalMutex);
        if (m_bExiting.load())
            return;
        if (m_bArrivalBusy) {
            dropped = std::move(m_pPendingList);
            m_pPendingList = std::move(devices);
            return;
        }
        m_bArrivalBusy = true;
    }
    while (devices) {
        int result = ERR_JTHREAD_ALREADYRUNNING;
        while (!m_bExiting.load() &&
               (result = m_threadDeviceChang.StartThread(this, &CDeviceMgrImpl::DeviceChang, devices.get())) ==
                   ERR_JTHREAD_ALREADYRUNNING)
            std::this_thread::yield();
        if (result == 0) {
            devices.release(); // the arrival thread owns the list now
            return;
        }
        if (result != ERR_JTHREAD_ALREADYRUNNING)
            Log(2, __LINE__, "AddDev2UIThread StartThread false!");
        // No task runs (or shutdown has begun). A list handed over meanwhile
        // is newer than this one and has nobody else to start it: it gets its
        // own try.
        std::lock_guard<std::mutex> lock(m_arrivalMutex);
        devices = std::move(m_pPendingList);
        if (!devices || m_bExiting.load()) {
            m_bArrivalBusy = false;
            dropped = std::move(devices);
        }
    }
}

void CDeviceMgrImpl::StartDeviceEventThread(int kind, const char* failureMessage)
{
    if (m_bExiting.load())
        return;
    // No memory for the record is a failed start like any other: the event
    // that asked for it is still handled.
    std::unique_ptr<ST_DevEvent> event(new (std::nothrow) ST_DevEvent{kind});
    if (event && m_threadDeviceEvent.StartThread(this, &CDeviceMgrImpl::DeviceEventThread, event.get()) == 0)
        event.release(); // the device-event thread frees it
    else
        Log(2, __LINE__, failureMessage);
}

void CDeviceMgrImpl::StartCompleteThread()
{
    if (m_bExiting.load())
        return;
    if (m_threadCompleteInit.StartThread(this, &CDeviceMgrImpl::CompleteDeviceInitThread) != 0)
        Log(2, __LINE__, "StartInitDeviceThread StartThread false!");
}

void CDeviceMgrImpl::DeviceEventThread(ST_DevEvent* event)
{
    const int kind = event ? event->enDevEventKind : 0;
    delete event;
    try {
        switch (kind) {
        case 1:
        case 2:
            DevInitEvent(NOTIFY_DEVICE_GONE, 0);
            platform::SleepMs(kDeviceGonePauseMs);
            DevInitEvent(NOTIFY_PHASE_END, 0);
            break;
        case 4:
            DevInitEvent(NOTIFY_NO_SIM, 0);
            break;
        default:
            break;
        }
    } catch (...) {
        Log(2, __LINE__, "DeviceEventThread exception!");
    }
}

void CDeviceMgrImpl::CompleteDeviceInitThread()
{
    // Called directly, on the init thread, CompleteDeviceInit lets failures
    // reach the initialisation's own handler; here they end on this thread.
    try {
        CompleteDeviceInit();
    } catch (...) {
        Log(2, __LINE__, "CompleteDeviceInit exception!");
    }
}

void CDeviceMgrImpl::CompleteDeviceInit()
{
    DevInitEvent(NOTIFY_PHASE_BEGIN, 0);

    bool ready = false;
    const int64_t start = platform::NowSeconds();
    while (!IsStopping() && platform::NowSeconds() - start <= kSimReadyLimitSeconds) {
        ICheckSimRequire* sim = GetCheckSimRequireInstance();
        if (!sim)
            break; // nothing to ask
        if (sim->IsSimReady()) {
            ready = true;
            break;
        }
        platform::SleepMs(kSimReadyPauseMs);
    }
    if (!ready && m_bDevicePresent.load()) {
        DevInitEvent(NOTIFY_SIM_NOT_READY, 0);
        platform::SleepMs(kSimNotReadyPauseMs);
    }

    DevInitEvent(NOTIFY_PHASE_END, 0);
    SetReadyFlag(true);
    m_bPinPending.store(false);
    EventCallback(EVT_INIT_COMPLETE, nullptr);
    // The state is handed over as a plain int that lives for the call.
    int simState = m_nSimState.load();
    if (simState == SIM_STATE_NONE)
        EventCallback(EVT_SIM_STATE, &simState);
}
