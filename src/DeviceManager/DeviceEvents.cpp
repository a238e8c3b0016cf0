// Device event dispatch: the detection module's events, the gate that holds
// the modem's events back until it is ready, and the device-event thread.
#include "DeviceMgrImpl.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Platform/Clock.h"

namespace {

// DeviceEventThread: the pause between the device-gone and phase-end notices.
constexpr uint32_t kDeviceGonePauseMs = 1000;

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

} // namespace

bool CDeviceMgrImpl::IsReadyFlag()
{
    JMutexAutoLock lock(m_stateMutex);
    return m_bReady;
}

void CDeviceMgrImpl::SetReadyFlag(bool ready)
{
    JMutexAutoLock lock(m_stateMutex);
    m_bReady = ready;
}

void CDeviceMgrImpl::ForwardIfReady(int code, void* data)
{
    // m_bReady is written under the state mutex; reading the one flag needs
    // no lock of its own, which keeps the event path to a single lock.
    if (m_bReady.load(std::memory_order_acquire))
        EventCallback(code, data);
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

void CDeviceMgrImpl::DeviceEventThread(ST_DevEvent* event)
{
    const int kind = event ? event->enDevEventKind : 0;
    delete event;
    try {
        switch (kind) {
        case 1:
        case 2:
            DevInitEvent(NOTIFY_DEVICE_GONE, 0);
            platform::SleepMsUnless(kDeviceGonePauseMs, m_bExiting);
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
