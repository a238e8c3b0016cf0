// The SetupAPI side of the port source: the present devices of the Ports and
// Modem classes that are functions of a USB device, each with its COM port
// (PortName in the device key; a modem's AttachedTo in its driver key) and
// its USB device (the parent in the device tree, or the function's own
// instance id where the tree gives none). Arrival and removal are seen by
// looking again: a list that differs from the last one is a change, which
// the module debounces. A rescan needs no window and no message loop, and
// behaves the same under Wine.
#include <algorithm>
#include <mutex>

#include "Platform/Clock.h"
#include "PortSource.h"
#include "UsbInstanceId.h"
#include "Win32Api.h"

#include <cfgmgr32.h>

namespace atdev {
namespace {

constexpr uint32_t kLookEveryMs = 250;

class CDeviceSet {
public:
    explicit CDeviceSet(const GUID& classGuid)
        : m_h(::SetupDiGetClassDevsW(&classGuid, nullptr, nullptr, DIGCF_PRESENT))
    {
    }
    ~CDeviceSet()
    {
        if (IsValid())
            ::SetupDiDestroyDeviceInfoList(m_h);
    }
    CDeviceSet(const CDeviceSet&) = delete;
    CDeviceSet& operator=(const CDeviceSet&) = delete;
    bool IsValid() const { return m_h != INVALID_HANDLE_VALUE; }
    HDEVINFO Get() const { return m_h; }

private:
    HDEVINFO m_h;
};

class CRegKey {
public:
    explicit CRegKey(HKEY key) : m_h(key) {}
    ~CRegKey()
    {
        if (IsValid())
            ::RegCloseKey(m_h);
    }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    bool IsValid() const { return m_h && m_h != INVALID_HANDLE_VALUE; }
    HKEY Get() const { return m_h; }

private:
    HKEY m_h;
};

// ASCII only: instance ids and port names are; anything else is not ours.
std::string Narrow(const wchar_t* text)
{
    std::string narrow;
    for (; *text; ++text) {
        if (*text < 0x20 || *text > 0x7E)
            return std::string();
        narrow += static_cast<char>(*text);
    }
    return narrow;
}

std::string InstanceId(DEVINST instance)
{
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (::CM_Get_Device_IDW(instance, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
        return std::string();
    return Narrow(id);
}

std::string StringValue(HKEY key, const wchar_t* name)
{
    wchar_t value[64] = {};
    DWORD type = 0;
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::string();
    value[size / sizeof(wchar_t)] = L'\0';
    return Narrow(value);
}

std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    const CRegKey deviceKey(::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ));
    std::string name = deviceKey.IsValid() ? ComPortName(StringValue(deviceKey.Get(), L"PortName")) : "";
    if (!name.empty())
        return name;
    const CRegKey driverKey(::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ));
    return driverKey.IsValid() ? ComPortName(StringValue(driverKey.Get(), L"AttachedTo")) : "";
}

void AddClass(const GUID& classGuid, std::vector<PortCandidate>& list)
{
    const CDeviceSet set(classGuid);
    if (!set.IsValid())
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set.Get(), index, &device); ++index) {
        PortCandidate candidate;
        if (!ParseUsbInstanceId(InstanceId(device.DevInst), candidate.strUsbPath, candidate.nInterface))
            continue; // not a USB function: a board's own port, a printer port
        const std::string port = PortNameOf(set.Get(), device);
        if (port.empty())
            continue;
        DEVINST parent = 0;
        if (::CM_Get_Parent(&parent, device.DevInst, 0) == CR_SUCCESS) {
            const std::string parentId = InstanceId(parent);
            int parentInterface = 0;
            if (IsUsbDeviceId(parentId))
                ParseUsbInstanceId(parentId, candidate.strUsbPath, parentInterface); // upper case, as the rest
        }
        candidate.strDevice = "\\\\.\\" + port;
        const bool known = std::any_of(list.begin(), list.end(), [&](const PortCandidate& other) {
            return other.strDevice == candidate.strDevice;
        });
        if (!known) // a modem and its port name the same COM port
            list.push_back(candidate);
    }
}

std::vector<PortCandidate> ListPorts()
{
    std::vector<PortCandidate> list;
    AddClass(GUID_DEVCLASS_PORTS, list);
    AddClass(GUID_DEVCLASS_MODEM, list);
    std::sort(list.begin(), list.end(),
              [](const PortCandidate& a, const PortCandidate& b) { return a.strDevice < b.strDevice; });
    return list;
}

std::vector<std::string> Names(const std::vector<PortCandidate>& list)
{
    std::vector<std::string> names;
    for (const PortCandidate& candidate : list)
        names.push_back(candidate.strDevice + ">" + candidate.strUsbPath + ":" + std::to_string(candidate.nInterface));
    return names;
}

class CSetupApiPortSource : public IPortSource {
public:
    std::vector<PortCandidate> List() override
    {
        // What is listed is what later changes are told against.
        std::vector<PortCandidate> list = ListPorts();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lstLast = Names(list);
        return list;
    }

    bool WaitChange(int timeoutMs) override
    {
        const int64_t end = platform::NowMs() + timeoutMs;
        for (;;) {
            const std::vector<std::string> now = Names(ListPorts());
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (now != m_lstLast) {
                    m_lstLast = now;
                    return true;
                }
            }
            const int64_t left = end - platform::NowMs();
            if (left <= 0)
                return false;
            platform::SleepMs(static_cast<uint32_t>(std::min<int64_t>(left, kLookEveryMs)));
        }
    }

private:
    std::mutex m_mutex;                 // List and WaitChange may run on different threads
    std::vector<std::string> m_lstLast; // the ports as last listed or told changed
};

} // namespace

std::unique_ptr<IPortSource> CreateSetupApiPortSource()
{
    return std::make_unique<CSetupApiPortSource>();
}

} // namespace atdev
