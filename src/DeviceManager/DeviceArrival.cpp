// Arrival of device lists: the hand-over from the event path to the
// arrival thread, and each list put into the record and announced.
#include "DeviceMgrImpl.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DeviceArrivalTestHooks.h"
#include "Platform/Clock.h"

namespace {

// Process-wide: they outlive any one device manager and are never reset
// (except by tests).
std::atomic<bool> g_bFirstListHandled{false}; // the first device list has been handled
std::atomic<bool> g_bChoiceAnnounced{false};  // notice 16 raised for a list of two or more

constexpr uint32_t kFirstEmptyListPauseMs = 2000;

// The identifier of a record, read up to its terminator but never past the
// 127 characters that the field can hold.
std::string DeviceIdOf(const PRODUCT_INFO& product)
{
    const char* id = product.szDeviceId;
    const size_t length = std::find(id, id + kMaxDeviceIdChars, '\0') - id;
    return std::string(id, length);
}

} // namespace

void ResetDeviceArrivalFlagsForTest()
{
    g_bFirstListHandled.store(false);
    g_bChoiceAnnounced.store(false);
}

void CDeviceMgrImpl::DeviceChang(std::vector<PRODUCT_INFO>* devices)
{
    std::unique_ptr<std::vector<PRODUCT_INFO>> list(devices);
    // The lists handed over while one is handled follow it, so the last list
    // reported is the one that ends in the record. NextPendingList answering
    // null is the last step of the task (see HandOverDeviceList).
    do
        ApplyDeviceList(std::move(list));
    while ((list = NextPendingList()));
}

std::unique_ptr<std::vector<PRODUCT_INFO>> CDeviceMgrImpl::NextPendingList()
{
    std::unique_ptr<std::vector<PRODUCT_INFO>> dropped; // freed once the lock is released
    std::lock_guard<std::mutex> lock(m_arrivalMutex);
    if (m_pPendingList && !m_bExiting.load())
        return std::move(m_pPendingList);
    // Nothing left, or shutting down: no more work is taken up.
    dropped = std::move(m_pPendingList);
    m_bArrivalBusy = false;
    return nullptr;
}

void CDeviceMgrImpl::ApplyDeviceList(std::unique_ptr<std::vector<PRODUCT_INFO>> owned)
{
    LogOrTrace("DeviceChang", 4, __LINE__, "DeviceChang enter");
    try {
        JMutexAutoLock initLock(m_initMutex);
        const size_t count = owned ? owned->size() : 0;

        // At start-up without a modem the user interface learns that there
        // is no device; later empty lists are reported by the removal itself.
        if (count == 0 && !g_bFirstListHandled.load()) {
            g_bFirstListHandled.store(true);
            DevInitEvent(NOTIFY_DEVICE_GONE, 0);
            platform::SleepMsUnless(kFirstEmptyListPauseMs, m_bExiting);
            DevInitEvent(NOTIFY_PHASE_END, 0);
        }
        // Several devices and none taken into service: the user chooses. Once
        // per process.
        if (count >= 2 && !m_bInitializing.load() && !g_bChoiceAnnounced.load()) {
            DevInitEvent(NOTIFY_PHASE_END, 0);
            g_bChoiceAnnounced.store(true);
        }

        {
            JMutexAutoLock listLock(m_deviceListMutex);
            m_deviceInfo.Clear();
            if (owned) {
                for (const PRODUCT_INFO& product : *owned)
                    m_deviceInfo.AddDevice(DeviceIdOf(product).c_str(), product.iPort, product.iExtra);
            }
            // Subscribers run here with both mutexes held and may select a
            // device (SwitchToDevice takes them again on this thread).
            DevInitEvent(NOTIFY_DEVICE_LIST, reinterpret_cast<intptr_t>(static_cast<IDeviceInfo*>(&m_deviceInfo)));
        }
        owned.reset();
        g_bFirstListHandled.store(true);
    } catch (...) {
        Log(2, __LINE__, "AddDevNameToUI exception!");
    }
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
