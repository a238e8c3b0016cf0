#include "MmDetectDev.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "MmErrors.h"

namespace mmdev {
namespace {

constexpr int kEventDeviceRemoved = 20102;
constexpr int kEventDeviceList = 20107;
constexpr int kMaxHashPort = 999;
// How often the notifier looks again while a modem is kept listed.
constexpr int kRecheckMs = 200;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int HashPort(const std::string& usbPath)
{
    uint32_t hash = 2166136261u; // FNV-1a, as the AT module numbers a USB path
    for (unsigned char c : usbPath) {
        hash ^= c;
        hash *= 16777619u;
    }
    return static_cast<int>(hash % kMaxHashPort) + 1;
}

CMmDetectDev::CMmDetectDev(MmDetectOptions options)
    : m_options(std::move(options)), m_client(m_options.client), m_command(*this), m_bridge(m_options.reprobe)
{
    m_client.SetOnChange([this] {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bChanged = true;
        }
        m_wake.notify_all();
    });
    m_client.Start();
}

CMmDetectDev::~CMmDetectDev()
{
    Stop();
}

int CMmDetectDev::GetDeviceKind(const char* /*deviceId*/)
{
    return 0;
}

bool CMmDetectDev::CheckSimRecord(const unsigned char* record)
{
    return record && record[0] == 'S' && record[1] == 'R';
}

int CMmDetectDev::PortNumber(const std::string& key)
{
    auto it = m_mapPorts.find(key);
    if (it != m_mapPorts.end())
        return it->second;
    const std::string usbPath = UsbPathOf(key);
    int port = m_options.fnPortNumber ? m_options.fnPortNumber(usbPath) : 0;
    if (port == 0) {
        port = HashPort(usbPath);
        std::set<int> used;
        for (const auto& entry : m_mapPorts)
            used.insert(entry.second);
        while (used.count(port))
            port = port % kMaxHashPort + 1;
    }
    m_mapPorts[key] = port;
    return port;
}

std::vector<MmDevice> CMmDetectDev::Listed(int64_t nowMs)
{
    std::vector<MmDevice> list;
    std::set<std::string> present;
    for (const ModemSnapshot& modem : m_client.Modems()) {
        MmDevice device;
        device.strKey = ModemKey(modem);
        if (device.strKey.empty() || present.count(device.strKey))
            continue;
        ObservePinLock(m_mapPinLock[device.strKey], modem);
        device.strDeviceId = DeviceIdOf(modem);
        device.iPort = PortNumber(device.strKey);
        device.iExtra = InterfaceOf(device.strKey);
        present.insert(device.strKey);
        m_mapLastSeen[device.strKey] = device;
        m_bridge.Seen(device.strKey, nowMs, modem.strPath);
        if (!m_bridge.Armed(device.strKey))
            m_mapReprobed.erase(device.strKey);
        list.push_back(device);
    }
    // A modem that went right after the daemon said the PUK is asked is
    // being probed again: it stays listed while that takes; any other modem
    // that went is removed at once.
    const bool daemon = m_client.DaemonPresent();
    for (auto it = m_mapLastSeen.begin(); it != m_mapLastSeen.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        if (m_bridge.Keep(it->first, nowMs, daemon)) {
            list.push_back(it->second);
            ++it;
        } else {
            m_mapReprobed.erase(it->first);
            it = m_mapLastSeen.erase(it);
        }
    }
    std::sort(list.begin(), list.end(), [](const MmDevice& a, const MmDevice& b) { return a.iPort < b.iPort; });
    return list;
}

void CMmDetectDev::Notifier()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        m_wake.wait_for(lock, std::chrono::milliseconds(kRecheckMs), [this] { return m_bStop || m_bChanged; });
        if (m_bStop)
            break;
        m_bChanged = false;
        const std::vector<MmDevice> list = Listed(NowMs());
        m_wake.notify_all(); // a code waiting for a re-probed modem looks again
        if (m_bListedOnce && list == m_lstListed)
            continue;
        if (m_options.fnHoldList) {
            std::vector<int> ports;
            for (const MmDevice& device : list)
                ports.push_back(device.iPort);
            if (m_options.fnHoldList(ports))
                continue; // looked at again within kRecheckMs
        }
        bool currentGone = false;
        if (m_iCurrentPort != 0) {
            currentGone = true;
            for (const MmDevice& device : list)
                currentGone = currentGone && device.iPort != m_iCurrentPort;
            if (currentGone)
                m_iCurrentPort = 0;
        }
        m_lstListed = list;
        m_bListedOnce = true;
        std::vector<PRODUCT_INFO> records(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            memset(&records[i], 0, sizeof(PRODUCT_INFO));
            snprintf(records[i].szDeviceId, sizeof(records[i].szDeviceId), "%s", list[i].strDeviceId.c_str());
            records[i].iPort = list[i].iPort;
            records[i].iExtra = list[i].iExtra;
        }
        lock.unlock();
        if (currentGone)
            Raise(kEventDeviceRemoved, nullptr);
        PRODUCT_LIST data;
        data.iCount = static_cast<int>(records.size());
        data.pProducts = records.empty() ? nullptr : records.data();
        Raise(kEventDeviceList, &data);
        lock.lock();
    }
}

int CMmDetectDev::ActivateDevice(const PRODUCT_INFO* device)
{
    try {
        if (!device)
            return 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const MmDevice& listed : m_lstListed) {
            if (listed.iPort == device->iPort) {
                m_iCurrentPort = device->iPort;
                return 1;
            }
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

bool CMmDetectDev::GetCurrentProduct(PRODUCT_INFO* product)
{
    if (!product)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const MmDevice& device : m_lstListed) {
        if (device.iPort != m_iCurrentPort)
            continue;
        memset(product, 0, sizeof(*product));
        snprintf(product->szDeviceId, sizeof(product->szDeviceId), "%s", device.strDeviceId.c_str());
        product->iPort = device.iPort;
        product->iExtra = device.iExtra;
        return true;
    }
    return false;
}

void CMmDetectDev::SetEventSink(IDeviceEvent* sink)
{
    m_pSink = sink;
    if (!sink || m_notifier.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = false;
        m_bChanged = true;
    }
    try {
        m_notifier = std::thread([this] { Notifier(); });
    } catch (...) {
        // No thread: no device lists.
    }
}

void CMmDetectDev::Release()
{
    Stop();
    m_pSink = nullptr;
    const std::function<void(CMmDetectDev*)> hook = m_fnOnRelease;
    if (hook)
        hook(this); // may destroy this object
}

void CMmDetectDev::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_notifier.joinable() && m_notifier.get_id() != std::this_thread::get_id())
        m_notifier.join();
    m_client.Stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_iCurrentPort = 0;
}

std::vector<MmDevice> CMmDetectDev::Devices()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lstListed;
}

CurrentModem CMmDetectDev::Current()
{
    CurrentModem current;
    std::string key;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const MmDevice& device : m_lstListed) {
            if (device.iPort == m_iCurrentPort && m_iCurrentPort != 0)
                key = device.strKey;
        }
        current.bActive = !key.empty();
        current.bReprobing = !key.empty() && m_bridge.Bridging(key);
    }
    if (!key.empty())
        current.bPresent = m_client.Find(key, current.modem);
    if (!current.bPresent && !key.empty()) {
        // Being probed again after the daemon said the PUK is asked: that
        // is still the SIM's state, and a code operation waits for the modem.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto kept = m_mapReprobed.find(key);
        if (kept != m_mapReprobed.end()) {
            current.modem = kept->second;
            current.bPresent = true;
            current.bKept = true;
            current.bReprobing = true;
        }
    }
    if (current.bPresent) {
        current.bReprobing = false;
        std::lock_guard<std::mutex> lock(m_mutex);
        PinLockKnowledge& knowledge = m_mapPinLock[key];
        ObservePinLock(knowledge, current.modem);
        current.nPinEnabled = knowledge.nEnabled;
    }
    return current;
}

bool CMmDetectDev::WaitReprobed(const std::string& key)
{
    // The notifier settles the bridge as it lists the modems (every
    // kRecheckMs); the bridge's own end bounds the wait should it not run.
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_bridge.AwaitingReprobe(key)) {
        if (m_bStop || NowMs() >= m_bridge.EndsAt(key) + kRecheckMs)
            break;
        m_wake.wait_for(lock, std::chrono::milliseconds(kRecheckMs),
                        [&] { return m_bStop || !m_bridge.AwaitingReprobe(key); });
    }
    return !m_bStop;
}

MmCallResult CMmDetectDev::Sim(SimCall call, const std::string& first, const std::string& second)
{
    CurrentModem current = Current();
    if (!current.bPresent)
        return CallFailed("no-modem");
    const std::string key = ModemKey(current.modem);
    // The code goes to the modem the daemon brings back, never to the object
    // it is about to drop.
    if (!WaitReprobed(key))
        return CallFailed(kMmNoModem);
    current = Current();
    if (!current.bPresent || current.bKept)
        return CallFailed(kMmNoModem);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bridge.Begin(key, current.modem, NowMs());
    }
    MmCallResult result = m_client.Sim(key, call, first, second, m_options.nCallMs);
    std::lock_guard<std::mutex> lock(m_mutex);
    // "The PUK is asked": the daemon drops the modem now and probes it again.
    const bool reprobes = result.strError == kMmSimPuk;
    m_bridge.End(key, reprobes, NowMs());
    if (reprobes)
        m_mapReprobed[key] = PukAskedOf(result.bHaveAfter ? result.after : current.modem);
    m_bChanged = true; // a modem that went meanwhile is looked at again
    m_wake.notify_all();
    PinLockKnowledge& knowledge = m_mapPinLock[key];
    if (result.bOk)
        PinLockAfter(knowledge, current.modem, call);
    if (result.bHaveAfter)
        ObservePinLock(knowledge, result.after);
    return result;
}

MmCallResult CMmDetectDev::ModemOp(ModemCall call)
{
    const CurrentModem current = Current();
    if (!current.bPresent)
        return CallFailed("no-modem");
    const std::string key = ModemKey(current.modem);
    // A reset modem goes and comes back with its SIM asking for the PIN
    // again: it is removed and listed anew, as a modem plugged in.
    return m_client.Modem(key, call, m_options.nCallMs);
}

void CMmDetectDev::Raise(int code, void* data)
{
    IDeviceEvent* sink = m_pSink;
    if (sink)
        sink->OnDeviceEvent(code, data);
}

} // namespace mmdev
