#if defined(_WIN32) && defined(DMP_E2E_WIN32_BACKEND)
#include <cwchar>

#include "E2eDeviceDb.h"
#include "EmuControlDevice.h"
#include "Win32Handles.h"

namespace e2e {
namespace {
using emudev::CDeviceSet;
using emudev::CRegKey;
using emudev::kMaxDeviceId;

// The call is offered two characters less than the zero-filled buffer holds, so any value ends in
// two nulls even if it was stored without them. The walk over the hardware ids in ListDevices
// relies on that. A failed call gives just two nulls, which read as an empty string and as an
// empty list.
std::vector<wchar_t> Property(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property)
{
    std::vector<wchar_t> buffer(2048, L'\0');
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &data, property, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                                             static_cast<DWORD>((buffer.size() - 2) * sizeof(wchar_t)), nullptr))
        buffer.assign(2, L'\0');
    return buffer;
}

std::wstring InstanceId(HDEVINFO set, SP_DEVINFO_DATA& data)
{
    wchar_t id[kMaxDeviceId] = {0};
    if (!::SetupDiGetDeviceInstanceIdW(set, &data, id, kMaxDeviceId, nullptr))
        return std::wstring();
    return id;
}

std::wstring ValueOf(HKEY key, const wchar_t* name)
{
    // The registry does not promise a terminated string, so one character is held back: at most
    // 1023 are read and a null follows. Longer values and types other than REG_SZ give empty text.
    std::vector<wchar_t> buffer(1024, L'\0');
    DWORD size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::wstring();
    return buffer.data();
}

std::vector<std::wstring> IdsOfClass(const GUID& cls, DWORD flags)
{
    std::vector<std::wstring> ids;
    CDeviceSet set(::SetupDiGetClassDevsW(&cls, nullptr, nullptr, flags));
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    for (DWORD i = 0; set && ::SetupDiEnumDeviceInfo(set.Get(), i, &data); ++i)
        ids.push_back(InstanceId(set.Get(), data));
    return ids;
}

} // namespace

// Two passes over the class: the first collects the ids of the present devices, the second lists
// all registered ones (flags 0), and bPresent is set where an id is in both.
std::vector<DbDevice> ListDevices(bool net)
{
    const GUID& cls = net ? GUID_DEVCLASS_NET : GUID_DEVCLASS_PORTS;
    const std::vector<std::wstring> present = IdsOfClass(cls, DIGCF_PRESENT);
    std::vector<DbDevice> devices;
    CDeviceSet set(::SetupDiGetClassDevsW(&cls, nullptr, nullptr, 0));
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    for (DWORD i = 0; set && ::SetupDiEnumDeviceInfo(set.Get(), i, &data); ++i) {
        DbDevice device;
        device.strInstanceId = InstanceId(set.Get(), data);
        device.strFriendlyName = Property(set.Get(), data, SPDRP_FRIENDLYNAME).data();
        device.strDescription = Property(set.Get(), data, SPDRP_DEVICEDESC).data();
        device.strDriver = Property(set.Get(), data, SPDRP_DRIVER).data();
        const std::vector<wchar_t> ids = Property(set.Get(), data, SPDRP_HARDWAREID);
        // The ids lie one after another, each ended by a null, with an empty one as the end. For
        // "A", "B" the pointer moves by 2 to "B", then by 2 to the last null and stops.
        for (const wchar_t* p = ids.data(); *p; p += wcslen(p) + 1)
            device.lstHardwareIds.emplace_back(p);
        // A device without a usable driver key is still listed; its strNetCfgId stays empty.
        CRegKey key(::SetupDiOpenDevRegKey(set.Get(), &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ));
        if (key)
            device.strNetCfgId = ValueOf(key.Get(), L"NetCfgInstanceId");
        for (const std::wstring& id : present)
            device.bPresent = device.bPresent || id == device.strInstanceId;
        devices.push_back(device);
    }
    return devices;
}

std::wstring ReadMachineText(const std::wstring& path, const std::wstring& name)
{
    CRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
        return std::wstring();
    return ValueOf(key.Get(), name.c_str());
}

bool MachineKeyExists(const std::wstring& path)
{
    CRegKey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Out()) == ERROR_SUCCESS;
}

// Creation flags 0 make the given text the complete instance id instead of a name to generate one
// from, so RemoveDeviceById finds the device by the same text.
bool AddPortsDevice(const std::wstring& instanceId, const std::vector<std::wstring>& hardwareIds)
{
    CDeviceSet set(::SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr));
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    if (!set || !::SetupDiCreateDeviceInfoW(set.Get(), instanceId.c_str(), &GUID_DEVCLASS_PORTS, L"left over", nullptr,
                                            0, &data))
        return false;
    // Builds a multi-string: "A" and "B" become A, null, B, null, null. Its size must come from
    // size(), here 5 characters, because a length taken up to the first null would keep only the
    // first id.
    std::wstring list;
    for (const std::wstring& id : hardwareIds)
        list += id + L'\0';
    list += L'\0';
    const std::wstring name = L"Left Over Port (COM9)";
    return ::SetupDiRegisterDeviceInfo(set.Get(), &data, 0, nullptr, nullptr, nullptr) &&
           ::SetupDiSetDeviceRegistryPropertyW(set.Get(), &data, SPDRP_HARDWAREID,
                                               reinterpret_cast<const BYTE*>(list.data()),
                                               static_cast<DWORD>(list.size() * sizeof(wchar_t))) &&
           ::SetupDiSetDeviceRegistryPropertyW(set.Get(), &data, SPDRP_FRIENDLYNAME,
                                               reinterpret_cast<const BYTE*>(name.c_str()),
                                               static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
}

// Flags 0 include devices that are not present, such as those a finished run left. The comparison
// is case-sensitive. The search ends with the removal, so the changed set is not enumerated
// further, and an unknown id does nothing.
void RemoveDeviceById(const std::wstring& instanceId, bool net)
{
    const GUID& cls = net ? GUID_DEVCLASS_NET : GUID_DEVCLASS_PORTS;
    CDeviceSet set(::SetupDiGetClassDevsW(&cls, nullptr, nullptr, 0));
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    for (DWORD i = 0; set && ::SetupDiEnumDeviceInfo(set.Get(), i, &data); ++i) {
        if (InstanceId(set.Get(), data) == instanceId) {
            ::SetupDiRemoveDevice(set.Get(), &data);
            return;
        }
    }
}

std::vector<DbDevice> DevicesMarkedFor(unsigned pid)
{
    wchar_t prefix[64];
    // Process id 420 gives "DMPSIM\OWNER_000001A4_". The start time that follows in a full tag is
    // not compared.
    swprintf(prefix, 64, L"DMPSIM\\OWNER_%08X_", pid);
    std::vector<DbDevice> marked;
    for (bool net : {false, true}) {
        for (const DbDevice& device : ListDevices(net)) {
            for (const std::wstring& id : device.lstHardwareIds) {
                if (id.compare(0, wcslen(prefix), prefix) == 0) {
                    marked.push_back(device);
                    // One match is enough; going on could list the same device twice.
                    break;
                }
            }
        }
    }
    return marked;
}

namespace {

const wchar_t kServicePrefix[] = L"DmpEmuWwan_";
const wchar_t kMbnClass[] = L"Software\\Classes\\CLSID\\{BDFEE05B-4418-11DD-90ED-001C257CCFF1}";

} // namespace

std::vector<std::wstring> ControlServicesOf(const std::wstring& tag)
{
    return emuwwan::ListControlServices(kServicePrefix + tag);
}

bool AddStoppedControlService(const std::wstring& name)
{
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return false;
    SC_HANDLE service = ::CreateServiceW(
        manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
        SERVICE_ERROR_NORMAL, L"C:\\windows\\system32\\drivers\\none.sys", nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service)
        ::CloseServiceHandle(service);
    ::CloseServiceHandle(manager);
    return service != nullptr;
}

void RemoveControlServiceNamed(const std::wstring& name)
{
    emuwwan::RemoveControlService(name);
}

bool AskControlDevice(const std::wstring& name, std::string& answer)
{
    const std::wstring path = L"\\\\.\\" + name;
    HANDLE device = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE)
        return false;
    char buffer[255] = {0};
    DWORD got = 0;
    const BOOL ok = ::DeviceIoControl(device, 0x222060, nullptr, 0, buffer, sizeof(buffer), &got, nullptr);
    ::CloseHandle(device);
    answer.assign(buffer, ok ? got : 0);
    return ok != FALSE;
}

std::wstring MbnClassOwner()
{
    return ReadMachineText(kMbnClass, L"DmpSimOwner");
}

std::wstring MbnClassServer()
{
    return ReadMachineText(std::wstring(kMbnClass) + L"\\InprocServer32", L"");
}

void MarkMbnClass(const std::wstring& tag, const std::wstring& server)
{
    for (const auto& value :
         {std::make_pair(std::wstring(kMbnClass), std::make_pair(L"DmpSimOwner", tag)),
          std::make_pair(std::wstring(kMbnClass) + L"\\InprocServer32", std::make_pair(L"", server))}) {
        CRegKey key;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, value.first.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Out(),
                              nullptr) != ERROR_SUCCESS)
            continue;
        const std::wstring& text = value.second.second;
        ::RegSetValueExW(key.Get(), *value.second.first ? value.second.first : nullptr, 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
}

void RemoveMbnClass()
{
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kMbnClass);
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kMbnClass);
}

namespace {

// Windows reuses process ids, so the start time is added to tell a later process from the one that
// wrote the tag. Process id 420 with high part 1 and low part 2 gives "000001A4_0000000100000002".
std::wstring TagOf(unsigned pid, HANDLE process)
{
    FILETIME started{}, exited, kernel, user;
    ::GetProcessTimes(process, &started, &exited, &kernel, &user);
    const unsigned long long time =
        (static_cast<unsigned long long>(started.dwHighDateTime) << 32) | started.dwLowDateTime;
    wchar_t tag[64];
    swprintf(tag, 64, L"%08llX_%016llX", static_cast<unsigned long long>(pid), time);
    return tag;
}

} // namespace

CParkedProcess::CParkedProcess(const std::string& program)
{
    std::wstring path(program.begin(), program.end());
    // CreateProcessW may write into the command line, so it gets a modifiable string. The quotes
    // keep a path with spaces together as one argument.
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                         &startup, &info)) {
        m_pProcess = info.hProcess;
        m_pThread = info.hThread;
        m_nPid = info.dwProcessId;
    }
}

CParkedProcess::~CParkedProcess()
{
    End();
}

std::wstring CParkedProcess::OwnerTag() const
{
    return m_pProcess ? TagOf(m_nPid, static_cast<HANDLE>(m_pProcess)) : std::wstring();
}

// Termination is asynchronous, hence the wait of up to 10 s before the handles are closed.
// Clearing them makes a second call, such as the destructor's after an explicit End, do nothing.
void CParkedProcess::End()
{
    if (!m_pProcess)
        return;
    ::TerminateProcess(static_cast<HANDLE>(m_pProcess), 1);
    ::WaitForSingleObject(static_cast<HANDLE>(m_pProcess), 10000);
    ::CloseHandle(static_cast<HANDLE>(m_pThread));
    ::CloseHandle(static_cast<HANDLE>(m_pProcess));
    m_pProcess = nullptr;
    m_pThread = nullptr;
}

std::wstring OwnOwnerTag()
{
    return TagOf(::GetCurrentProcessId(), ::GetCurrentProcess());
}

unsigned CurrentProcessId()
{
    return ::GetCurrentProcessId();
}

} // namespace e2e
#endif
