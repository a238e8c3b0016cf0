#include "AtDetectDev.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "AtCommands.h"
#include "ChangeDebounce.h"
#include "Platform/Clock.h"
#include "PortProbe.h"
#include "SerialPort.h"
#include "UniCommCodes.h"

namespace atdev {
namespace {

// The codes raised to the sink and their data: none for a removal, a PRODUCT_LIST for the list,
// and an int status for the SIM state.
constexpr int kEventDeviceRemoved = 20102;
constexpr int kEventDeviceList = 20107;
constexpr int kEventSimState = 20507;
constexpr int kWaitSliceMs = 100;

} // namespace

CAtDetectDev::CAtDetectDev(std::unique_ptr<IPortSource> source, AtDetectOptions options)
    : m_pSource(std::move(source)), m_options(options), m_command(*this)
{
}

CAtDetectDev::~CAtDetectDev()
{
    // The thread must be joined before the members go: destroying a joinable std::thread ends the
    // program.
    Stop();
}

int CAtDetectDev::GetDeviceKind(const char* /*deviceId*/)
{
    return 0;
}

bool CAtDetectDev::CheckSimRecord(const unsigned char* record)
{
    return record && record[0] == 'S' && record[1] == 'R';
}

int CAtDetectDev::ActivateDevice(const PRODUCT_INFO* device)
{
    try {
        if (!device)
            return 0;
        std::string path;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const FoundModem& modem : m_lstModems) {
                if (modem.iPort == device->iPort)
                    path = modem.strCommandPort;
            }
            if (path.empty())
                return 0;
            // A new activation starts a new session on the port.
            if (m_pSession && m_pSession->PortPath() == path)
                m_pSession.reset();
        }
        auto port = std::make_unique<CSerialPort>();
        const PortOpen open = port->Open(path);
        if (open == PortOpen::Busy) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_iCurrentPort = device->iPort;
            return 2;
        }
        if (open != PortOpen::Ok)
            return 0;
        auto session = std::make_shared<CAtSession>(std::move(port), path, m_options.nCommandMs);
        CAtSim* sim = &session->Sim(); // lives as long as the channel, which the session owns too
        session->Channel().SetUrcHandler([this, sim](const std::string& line) {
            if (line.compare(0, 6, "+CPIN:") == 0)
                sim->StateMayHaveChanged();
            OnUnsolicited(line);
        });
        if (m_options.fnTrace)
            session->Channel().SetTrace(m_options.fnTrace);
        if (!session->Start())
            return 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pSession = std::move(session);
        m_iCurrentPort = device->iPort;
        return 1;
    } catch (...) {
        return 0;
    }
}

bool CAtDetectDev::GetCurrentProduct(PRODUCT_INFO* product)
{
    if (!product)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const FoundModem& modem : m_lstModems) {
        if (modem.iPort != m_iCurrentPort)
            continue;
        memset(product, 0, sizeof(*product));
        snprintf(product->szDeviceId, sizeof(product->szDeviceId), "%s", modem.strModel.c_str());
        product->iPort = modem.iPort;
        product->iExtra = modem.iExtra;
        return true;
    }
    return false;
}

void CAtDetectDev::SetEventSink(IDeviceEvent* sink)
{
    m_pSink = sink;
    if (!sink || m_monitor.joinable())
        return;
    m_bStop = false;
    try {
        m_monitor = std::thread([this] { Monitor(); });
    } catch (...) {
        // No thread: the modems present now are still reported.
        Rescan();
    }
}

void CAtDetectDev::Release()
{
    Stop();
    m_pSink = nullptr;
    // Copied first, since the hook may destroy this object and m_fnOnRelease with it.
    const std::function<void(CAtDetectDev*)> hook = m_fnOnRelease;
    if (hook)
        hook(this); // may destroy this object
}

void CAtDetectDev::Stop()
{
    m_bStop = true;
    // A thread can't join itself, so a call made from a sink callback on the monitor thread skips
    // the wait.
    if (m_monitor.joinable() && m_monitor.get_id() != std::this_thread::get_id())
        m_monitor.join();
    std::shared_ptr<CAtSession> session;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Moved out so that this reference to the session is let go after the lock is released,
        // not under it.
        session = std::move(m_pSession);
        m_iCurrentPort = 0;
    }
    // The port closes when the last call under way lets go of the session.
}

std::shared_ptr<CAtSession> CAtDetectDev::CurrentSession()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pSession;
}

std::vector<FoundModem> CAtDetectDev::Modems()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lstModems;
}

int CAtDetectDev::PortNumber(const std::string& usbPath)
{
    auto it = m_mapPortNumbers.find(usbPath);
    if (it != m_mapPortNumbers.end())
        return it->second;
    int port = m_options.fnPortNumber ? m_options.fnPortNumber(usbPath) : 0;
    if (port == 0) {
        // From the USB path alone, so that the same socket gives the same port
        // in every run while the system runs (the local device file remembers
        // ports); a clash with another path takes the next free number.
        port = UsbPathPort(usbPath);
        std::set<int> used;
        for (const auto& entry : m_mapPortNumbers)
            used.insert(entry.second);
        // Steps through 1 to 999 in a ring: 998 is followed by 999, and 999 by 1.
        while (used.count(port))
            port = port % kMaxUsbPathPort + 1;
    }
    m_mapPortNumbers[usbPath] = port;
    return port;
}

int UsbPathPort(const std::string& usbPath)
{
    uint32_t hash = 2166136261u; // FNV-1a
    for (unsigned char c : usbPath) {
        hash ^= c;
        hash *= 16777619u;
    }
    return static_cast<int>(hash % kMaxUsbPathPort) + 1;
}

void CAtDetectDev::Monitor()
{
    Rescan();
    CChangeDebounce debounce(m_options.nDebounceMs);
    while (!m_bStop) {
        if (m_pSource && m_pSource->WaitChange(kWaitSliceMs)) {
            debounce.Changed(platform::NowMs());
            // Skipping the rest of the pass lets a burst of changes be taken in one after another;
            // the scan waits until no more come in.
            continue;
        }
        if (!m_pSource)
            platform::SleepMs(kWaitSliceMs);
        // A pending change is left alone, so a lost session isn't entered as a new change on every
        // pass.
        if (!debounce.IsPending() && SessionGone()) {
            // A modem in use that stopped answering is looked for again.
            debounce.Changed(platform::NowMs());
        }
        if (debounce.Due(platform::NowMs()))
            Rescan();
        std::shared_ptr<CAtSession> session = CurrentSession();
        if (session)
            session->Channel().PollUnsolicited();
        RaiseSimStates();
    }
}

void CAtDetectDev::OnUnsolicited(const std::string& line)
{
    std::lock_guard<std::mutex> lock(m_urcMutex);
    if (line == "+CPIN: NOT INSERTED") {
        m_bSimOut = true;
        m_lstSimStates.push_back(dmp::kSimStatusAbsent);
    } else if (m_bSimOut && line.compare(0, 6, "+CPIN:") == 0 && line.find("NOT") == std::string::npos) {
        m_bSimOut = false;
        m_lstSimStates.push_back(dmp::kSimStatusPresent);
    }
}

void CAtDetectDev::RaiseSimStates()
{
    std::vector<int> states;
    {
        std::lock_guard<std::mutex> lock(m_urcMutex);
        // Taken out under the lock and raised without it, so the sink doesn't run with m_urcMutex
        // held. The pointer to each state is valid only during the call.
        states.swap(m_lstSimStates);
    }
    for (int state : states)
        Raise(kEventSimState, &state);
}

bool CAtDetectDev::SessionGone()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pSession && m_pSession->Channel().IsGone();
}

namespace {

using PortsByDevice = std::map<std::string, std::vector<PortCandidate>>;

std::vector<std::string> SortedDevices(const std::vector<PortCandidate>& candidates)
{
    std::vector<std::string> devices;
    for (const PortCandidate& c : candidates)
        devices.push_back(c.strDevice);
    std::sort(devices.begin(), devices.end());
    return devices;
}

// The lowest answering interface of each USB device.
std::map<std::string, const ProbeResult*> CommandPorts(const std::vector<ProbeResult>& results)
{
    std::map<std::string, const ProbeResult*> best;
    for (const ProbeResult& r : results) {
        if (!r.bAnswered)
            continue;
        const ProbeResult*& slot = best[r.candidate.strUsbPath];
        if (!slot || r.candidate.nInterface < slot->candidate.nInterface)
            slot = &r;
    }
    return best;
}

bool SameLists(const std::vector<FoundModem>& a, const std::vector<FoundModem>& b)
{
    auto same = [](const FoundModem& x, const FoundModem& y) {
        return x.iPort == y.iPort && x.strCommandPort == y.strCommandPort && x.strModel == y.strModel;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

} // namespace

CAtDetectDev::ScanPlan CAtDetectDev::PlanScan(const PortsByDevice& byDevice)
{
    ScanPlan plan;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string inUse = m_pSession && !m_pSession->Channel().IsGone() ? m_pSession->PortPath() : std::string();
    for (const auto& entry : byDevice) {
        const std::string& usbPath = entry.first;
        const std::vector<std::string> devices = SortedDevices(entry.second);
        auto known = std::find_if(m_lstModems.begin(), m_lstModems.end(),
                                  [&](const FoundModem& m) { return m.strUsbPath == usbPath; });
        // A modem whose ports are as they were is kept unasked, unless it is the one in use and its session has gone.
        const bool sessionAlive = known != m_lstModems.end() && known->strCommandPort == inUse;
        if (known != m_lstModems.end() && known->lstDevices == devices &&
            (sessionAlive || known->iPort != m_iCurrentPort || !m_pSession)) {
            plan.lstKept.push_back(*known);
            continue;
        }
        auto none = m_mapNoAtPort.find(usbPath);
        if (none != m_mapNoAtPort.end() && none->second == devices)
            continue;
        for (const PortCandidate& c : entry.second) {
            if (c.strDevice != inUse)
                plan.lstToProbe.push_back(c);
        }
    }
    return plan;
}

void CAtDetectDev::AddFound(const std::vector<ProbeResult>& results, const PortsByDevice& byDevice,
                            std::vector<FoundModem>& list)
{
    const std::map<std::string, const ProbeResult*> best = CommandPorts(results);
    for (const auto& entry : best) {
        const ProbeResult& result = *entry.second;
        FoundModem modem;
        modem.strUsbPath = entry.first;
        modem.strModel = result.strModel;
        modem.strCommandPort = result.candidate.strDevice;
        modem.iExtra = result.candidate.nInterface;
        modem.iPort = PortNumber(entry.first);
        modem.lstDevices = SortedDevices(byDevice.at(entry.first));
        m_mapNoAtPort.erase(entry.first);
        list.push_back(modem);
    }
    // Devices that were probed and had no port answering (none busy) are not asked again until they change.
    for (const ProbeResult& r : results) {
        const std::string& usbPath = r.candidate.strUsbPath;
        if (best.count(usbPath))
            continue;
        const bool busy = std::any_of(results.begin(), results.end(), [&](const ProbeResult& other) {
            return other.candidate.strUsbPath == usbPath && other.bBusy;
        });
        if (!busy)
            m_mapNoAtPort[usbPath] = SortedDevices(byDevice.at(usbPath));
    }
    std::sort(list.begin(), list.end(), [](const FoundModem& a, const FoundModem& b) { return a.iPort < b.iPort; });
}

bool CAtDetectDev::DropCurrentIfGone(const std::vector<FoundModem>& list)
{
    const bool currentListed = std::any_of(list.begin(), list.end(), [&](const FoundModem& m) {
        return m.iPort == m_iCurrentPort && (!m_pSession || m.strCommandPort == m_pSession->PortPath());
    });
    if (m_iCurrentPort == 0 || (currentListed && !(m_pSession && m_pSession->Channel().IsGone())))
        return false;
    m_iCurrentPort = 0;
    m_pSession.reset();
    return true;
}

void CAtDetectDev::Rescan()
{
    std::lock_guard<std::mutex> scan(m_scanMutex);
    if (!m_pSource)
        return;
    PortsByDevice byDevice;
    for (const PortCandidate& candidate : m_pSource->List())
        byDevice[candidate.strUsbPath].push_back(candidate);
    const ScanPlan plan = PlanScan(byDevice);

    // Probing runs without the lock: it takes up to the probe limit.
    const std::vector<ProbeResult> results = ProbePorts(plan.lstToProbe, m_options.nProbeMs, &m_bStop);
    if (m_bStop)
        return; // being released: what was found is of no use now

    std::vector<FoundModem> list = plan.lstKept;
    bool changed = false;
    bool currentGone = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        AddFound(results, byDevice, list);
        changed = !SameLists(list, m_lstModems);
        currentGone = DropCurrentIfGone(list);
        m_lstModems = list;
    }
    if (currentGone)
        Raise(kEventDeviceRemoved, nullptr);
    if (changed || currentGone)
        RaiseList(list);
}

void CAtDetectDev::RaiseList(const std::vector<FoundModem>& modems)
{
    std::vector<PRODUCT_INFO> records(modems.size());
    for (size_t i = 0; i < modems.size(); ++i) {
        memset(&records[i], 0, sizeof(PRODUCT_INFO));
        snprintf(records[i].szDeviceId, sizeof(records[i].szDeviceId), "%s", modems[i].strModel.c_str());
        records[i].iPort = modems[i].iPort;
        records[i].iExtra = modems[i].iExtra;
    }
    PRODUCT_LIST data;
    data.iCount = static_cast<int>(records.size());
    // An empty list goes out as count 0 with a null pointer. records is local, so the sink must
    // copy what it wants to keep.
    data.pProducts = records.empty() ? nullptr : records.data();
    Raise(kEventDeviceList, &data);
}

void CAtDetectDev::Raise(int code, void* data)
{
    // Read once, so the pointer that was checked is the one that is called, even if another thread
    // changes m_pSink.
    IDeviceEvent* sink = m_pSink;
    if (sink)
        sink->OnDeviceEvent(code, data);
}

void AtDetectDevDeleter::operator()(IDetectDev* module) const
{
    delete static_cast<CAtDetectDev*>(module);
}

AtDetectDevPtr CreateAtDetectDev(std::unique_ptr<IPortSource> source, const AtDetectOptions& options,
                                 std::function<void(IDetectDev*)> onRelease)
{
    AtDetectDevPtr module(new CAtDetectDev(std::move(source), options));
    if (onRelease)
        static_cast<CAtDetectDev*>(module.get())->SetReleaseHook([onRelease](CAtDetectDev* released) {
            onRelease(released);
        });
    return module;
}

} // namespace atdev
