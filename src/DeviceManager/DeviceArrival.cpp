// Arrival of modems and the choice of the current one.
#include "DeviceMgrImpl.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "DeviceArrivalTestHooks.h"
#include "Platform/Clock.h"
#include "Platform/TextConv.h"
#include "Settings.h"

namespace {

// Process-wide: they outlive any one device manager and are never reset
// (except by tests).
std::atomic<bool> g_bFirstListHandled{false}; // the first device list has been handled
std::atomic<bool> g_bChoiceAnnounced{false};  // notice 16 raised for a list of two or more

constexpr uint32_t kFirstEmptyListPauseMs = 2000;
constexpr size_t kMaxDeviceIdChars = sizeof(PRODUCT_INFO::szDeviceId) - 1;

// The physical-device keys seen so far; a key's number is its position in
// the order of first appearance, counted from 1. Kept as key -> number, so a
// device search over many instances stays linear.
struct PhysicalDeviceKeys {
    std::mutex mutex;
    std::unordered_map<std::string, int> numbers;
};

PhysicalDeviceKeys& Keys()
{
    static PhysicalDeviceKeys keys;
    return keys;
}

// The identifier of a record, read up to its terminator but never past the
// 127 characters that the field can hold.
std::string DeviceIdOf(const PRODUCT_INFO& product)
{
    const char* id = product.szDeviceId;
    const size_t length = std::find(id, id + kMaxDeviceIdChars, '\0') - id;
    return std::string(id, length);
}

} // namespace

void ResetDeviceArrivalStateForTest()
{
    g_bFirstListHandled.store(false);
    g_bChoiceAnnounced.store(false);
    PhysicalDeviceKeys& keys = Keys();
    std::lock_guard<std::mutex> lock(keys.mutex);
    keys.numbers.clear();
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
            platform::SleepMs(kFirstEmptyListPauseMs);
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

bool CDeviceMgrImpl::SwitchToDevice(int port)
{
    try {
        // Same order as DeviceChang, which holds the init mutex while it
        // takes the device-list mutex.
        JMutexAutoLock initLock(m_initMutex);
        JMutexAutoLock listLock(m_deviceListMutex);
        if (!m_deviceInfo.MoveFirst())
            return false;
        do {
            if (m_deviceInfo.GetPort() == port) {
                PRODUCT_INFO product{};
                const char* id = m_deviceInfo.GetDeviceId();
                std::strncpy(product.szDeviceId, id ? id : "", kMaxDeviceIdChars);
                product.iPort = port;
                product.iExtra = m_deviceInfo.GetExtra();
                // A start refused because an initialisation still runs is
                // logged there; the request itself was made.
                InitDevice(&product);
                return true;
            }
        } while (m_deviceInfo.MoveNext());
        return false;
    } catch (...) {
        Log(2, __LINE__, "SwitchToDevice exception!");
        return false;
    }
}

int CDeviceMgrImpl::GetPhysicalDeviceNumber(const wchar_t* instanceId)
{
    if (!instanceId)
        return 0;
    // The functions of one composite USB device share the part of the last
    // component before its last "&": "USB\VID_x&PID_y&MI_00\6&2a3b&0&0000".
    const std::string id = ToNarrow(instanceId, platform::kCodePageAnsi);
    const size_t slash = id.rfind('\\');
    const size_t amp = id.rfind('&');
    if (slash == std::string::npos || amp == std::string::npos || amp <= slash + 1)
        return 0;
    const std::string key = id.substr(slash + 1, amp - slash - 1);

    PhysicalDeviceKeys& keys = Keys();
    std::lock_guard<std::mutex> lock(keys.mutex);
    auto it = keys.numbers.find(key);
    if (it != keys.numbers.end())
        return it->second;
    if (keys.numbers.size() >= static_cast<size_t>(INT_MAX))
        return 0; // no number left to give
    const int number = static_cast<int>(keys.numbers.size()) + 1;
    keys.numbers.emplace(key, number);
    return number;
}
