// The plugged modems in the device database of Windows itself, for a
// plug-in built on the real Win32 backend: a Ports device named like the
// modem's command port, a USB Net device named like its adapter with the
// adapter's NetCfgInstanceId and control file in its driver key, and the USB
// enumeration entries that lead there, as a driver installation leaves them.
//
// The module writes there only where that is safe: under Wine (ntdll
// exports wine_get_version), or when DMP_SIM_DEVICE_DATABASE=1 asks for it
// on Windows itself; DMP_SIM_DEVICE_DATABASE=0 turns it off under Wine too.
// Every device it makes carries a hardware id of its own naming the process
// (id and start time); it removes its devices when it stops, and at start
// the devices of processes that are gone (a run that was killed). A WWAN
// modem also gets its control device and Mobile Broadband interface
// (Win32WwanServices.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "EmuDetectDev.h"
#include "ModemDatabase.h"
#include "ModemIds.h"
#include "Win32Handles.h"
#include "Win32Owner.h"
#include "Win32WwanServices.h"

namespace emudev {
namespace {

const wchar_t kEnumRoot[] = L"SYSTEM\\CurrentControlSet\\Enum\\";
const wchar_t kClassRoot[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\";
// The marking hardware id: kOwnerPrefix, process id and start time in hex.
const wchar_t kOwnerPrefix[] = L"DMPSIM\\OWNER_";
const char kSwitch[] = "DMP_SIM_DEVICE_DATABASE";

std::wstring Format(const wchar_t* format, unsigned long long a, unsigned long long b = 0)
{
    wchar_t text[96];
    swprintf(text, 96, format, a, b);
    return text;
}

std::vector<BYTE> MultiString(const std::vector<std::wstring>& list)
{
    std::wstring text;
    for (const std::wstring& item : list)
        text += item + L'\0';
    text += L'\0';
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
    return std::vector<BYTE>(bytes, bytes + text.size() * sizeof(wchar_t));
}

std::vector<BYTE> Text(const std::wstring& text)
{
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
}

bool SetProperty(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property, const std::vector<BYTE>& value)
{
    return ::SetupDiSetDeviceRegistryPropertyW(set, &data, property, value.data(), static_cast<DWORD>(value.size()));
}

std::wstring ReadTextProperty(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property)
{
    std::vector<wchar_t> buffer(1024, L'\0');
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                             static_cast<DWORD>((buffer.size() - 2) * sizeof(wchar_t)), nullptr))
        return std::wstring();
    return buffer.data();
}

std::vector<std::wstring> ReadMultiProperty(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property)
{
    std::vector<wchar_t> buffer(2048, L'\0');
    DWORD type = 0;
    std::vector<std::wstring> out;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                             static_cast<DWORD>((buffer.size() - 2) * sizeof(wchar_t)), nullptr))
        return out;
    for (const wchar_t* p = buffer.data(); *p; p += wcslen(p) + 1)
        out.emplace_back(p);
    return out;
}

bool SetRegText(HKEY key, const wchar_t* name, const std::wstring& value)
{
    const std::vector<BYTE> bytes = Text(value);
    return ::RegSetValueExW(key, name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
}

// Removes a key with everything below it, then its parent when that is left
// empty (the hardware-id level above an instance).
void DeleteTree(const std::wstring& path, bool parentIfEmpty)
{
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    const size_t slash = path.find_last_of(L'\\');
    if (!parentIfEmpty || slash == std::wstring::npos)
        return;
    const std::wstring parent = path.substr(0, slash);
    CRegKey key;
    DWORD subkeys = 0;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent.c_str(), 0, KEY_READ, key.Out()) == ERROR_SUCCESS &&
        ::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr) == ERROR_SUCCESS &&
        subkeys == 0) {
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, parent.c_str()); // fails harmlessly if one came meanwhile
    }
}

// Removes one device: the device itself, then whatever of its enumeration
// entry and driver key the system left behind.
void RemoveDevice(HDEVINFO set, SP_DEVINFO_DATA& data)
{
    wchar_t id[kMaxDeviceId] = {0};
    ::SetupDiGetDeviceInstanceIdW(set, &data, id, kMaxDeviceId, nullptr);
    const std::wstring driver = ReadTextProperty(set, data, SPDRP_DRIVER);
    ::SetupDiRemoveDevice(set, &data);
    if (!driver.empty())
        DeleteTree(kClassRoot + driver, false);
    if (id[0])
        DeleteTree(kEnumRoot + std::wstring(id), true);
}

// Removes the marked devices of one class whose marker passes the test.
template <typename Test>
void RemoveMarked(const GUID& cls, Test test)
{
    CDeviceSet set(::SetupDiGetClassDevsW(&cls, nullptr, nullptr, 0));
    if (!set)
        return;
    std::vector<std::wstring> remove;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set.Get(), i, &data); ++i) {
        for (const std::wstring& hardwareId : ReadMultiProperty(set.Get(), data, SPDRP_HARDWAREID)) {
            if (hardwareId.compare(0, wcslen(kOwnerPrefix), kOwnerPrefix) == 0 &&
                test(hardwareId.substr(wcslen(kOwnerPrefix)))) {
                RemoveDevice(set.Get(), data);
                break;
            }
        }
    }
}

class CWin32ModemDatabase : public IModemDatabase {
public:
    explicit CWin32ModemDatabase(CEmuDetectDev& owner)
        : m_strOwner(OwnTag()), m_pWwan(std::make_unique<CWin32WwanServices>(owner, m_strOwner))
    {
        // What runs that were killed left behind (and, in this process, what
        // an earlier detection object could not remove).
        const auto stale = [this](const std::wstring& tag) { return tag == m_strOwner || !OwnerAlive(tag); };
        RemoveMarked(GUID_DEVCLASS_PORTS, stale);
        RemoveMarked(GUID_DEVCLASS_NET, stale);
    }

    ~CWin32ModemDatabase() override
    {
        m_pWwan.reset(); // the interfaces and control devices go before the devices
        const auto own = [this](const std::wstring& tag) { return tag == m_strOwner; };
        RemoveMarked(GUID_DEVCLASS_PORTS, own);
        RemoveMarked(GUID_DEVCLASS_NET, own);
    }

    void AddModem(const emuscenario::ModemConfig& modem) override
    {
        // Instance ids are this process's own (its id is in the parent
        // prefix), so runs at the same time keep apart.
        const unsigned port = static_cast<unsigned>(modem.iPort) & 0xFFFFu;
        const std::wstring usbId = UsbIdOf(modem.iPort);
        const std::wstring prefix = Format(L"7&%llX&%llX", ::GetCurrentProcessId(), port);
        const std::wstring netCfgInstanceId =
            Format(L"{5A1E0000-0000-4000-8000-%08llX%04llX}", ::GetCurrentProcessId(), port);
        // The control device's name is the process's own too.
        const std::wstring controlName = Format(L"SIMWWAN_%llX_%04llX", ::GetCurrentProcessId(), port);
        const std::wstring controlFile = L"\\Device\\" + controlName;
        std::lock_guard<std::mutex> lock(m_mutex);
        AddFunction(GUID_DEVCLASS_PORTS, usbId, prefix, 0, Widen(modem.strCommandPort), L"Sim Modem Serial Port", {});
        AddFunction(GUID_DEVCLASS_NET, usbId, prefix, 1, Widen(modem.strAdapterName), L"Sim Mobile Broadband Device",
                    {{L"NetCfgInstanceId", netCfgInstanceId}, {L"QCDeviceControlFile", controlFile}});
        m_lstPorts[modem.iPort] = prefix;
        if (modem.bWwan)
            m_pWwan->AddModem(modem.iPort, controlName, netCfgInstanceId);
    }

    void RemoveModem(const emuscenario::ModemConfig& modem) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_lstPorts.find(modem.iPort);
        if (it == m_lstPorts.end())
            return;
        const std::wstring prefix = it->second;
        m_lstPorts.erase(it);
        m_pWwan->RemoveModem(modem.iPort);
        const auto ofModem = [&](const std::wstring& tag) { return tag == m_strOwner; };
        // The marker names the process; the instance id names the modem.
        for (const GUID* cls : {&GUID_DEVCLASS_PORTS, &GUID_DEVCLASS_NET}) {
            CDeviceSet set(::SetupDiGetClassDevsW(cls, nullptr, nullptr, 0));
            if (!set)
                continue;
            SP_DEVINFO_DATA data{};
            data.cbSize = sizeof(data);
            for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set.Get(), i, &data); ++i) {
                wchar_t id[kMaxDeviceId] = {0};
                if (!::SetupDiGetDeviceInstanceIdW(set.Get(), &data, id, kMaxDeviceId, nullptr))
                    continue;
                const std::wstring instance = id;
                const size_t slash = instance.find_last_of(L'\\');
                if (slash == std::wstring::npos || instance.compare(slash + 1, prefix.size() + 1, prefix + L"&") != 0)
                    continue;
                for (const std::wstring& hardwareId : ReadMultiProperty(set.Get(), data, SPDRP_HARDWAREID)) {
                    if (hardwareId.compare(0, wcslen(kOwnerPrefix), kOwnerPrefix) == 0 &&
                        ofModem(hardwareId.substr(wcslen(kOwnerPrefix)))) {
                        RemoveDevice(set.Get(), data);
                        break;
                    }
                }
            }
        }
    }

private:
    struct Value {
        const wchar_t* pszName;
        std::wstring strValue;
    };

    // One function of the composite USB device: the device, its driver key
    // (with the given values) and its enumeration entry. A failure leaves
    // nothing of the function behind and is reported on the error stream:
    // the plug-in then simply does not find the modem there.
    void AddFunction(const GUID& cls, const std::wstring& usbId, const std::wstring& prefix, unsigned function,
                     const std::wstring& friendlyName, const std::wstring& description,
                     const std::vector<Value>& driverValues)
    {
        const std::wstring hardwareId = usbId + Format(L"&MI_%02llX", function);
        const std::wstring instanceId = L"USB\\" + hardwareId + L"\\" + prefix + Format(L"&%04llX", function);
        CDeviceSet set(::SetupDiCreateDeviceInfoList(&cls, nullptr));
        if (!set) {
            Report(L"SetupDiCreateDeviceInfoList", instanceId);
            return;
        }
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof(data);
        if (!::SetupDiCreateDeviceInfoW(set.Get(), instanceId.c_str(), &cls, description.c_str(), nullptr, 0, &data)) {
            Report(L"SetupDiCreateDeviceInfoW", instanceId);
            return;
        }
        const char* step = nullptr;
        if (!::SetupDiRegisterDeviceInfo(set.Get(), &data, 0, nullptr, nullptr, nullptr))
            step = "SetupDiRegisterDeviceInfo";
        else if (!SetProperty(set.Get(), data, SPDRP_HARDWAREID,
                              MultiString({L"USB\\" + hardwareId, L"USB\\" + usbId, kOwnerPrefix + m_strOwner})) ||
                 !SetProperty(set.Get(), data, SPDRP_DEVICEDESC, Text(description)) ||
                 !SetProperty(set.Get(), data, SPDRP_FRIENDLYNAME, Text(friendlyName)))
            step = "SetupDiSetDeviceRegistryPropertyW";
        else if (!WriteDriverKey(set.Get(), data, driverValues))
            step = "SetupDiCreateDevRegKeyW";
        else if (!WriteEnumEntry(set.Get(), data, instanceId, friendlyName, description))
            step = "RegCreateKeyExW";
        if (step) {
            const DWORD error = ::GetLastError();
            RemoveDevice(set.Get(), data);
            ::SetLastError(error);
            Report(std::wstring(step, step + strlen(step)), instanceId);
        }
    }

    // The driver (software) key under Control\Class; the system records its
    // place as the device's driver property.
    static bool WriteDriverKey(HDEVINFO set, SP_DEVINFO_DATA& data, const std::vector<Value>& values)
    {
        CRegKey key(::SetupDiCreateDevRegKeyW(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, nullptr, nullptr));
        if (!key)
            return false;
        for (const Value& value : values) {
            if (!SetRegText(key.Get(), value.pszName, value.strValue))
                return false;
        }
        return true;
    }

    // The enumeration entry that the registry walk of the plug-in reads:
    // Enum\USB\<hardware id>\<instance> with the names and "Driver". The
    // system may have written them already; they are written again so that
    // the entry says what the device says.
    static bool WriteEnumEntry(HDEVINFO set, SP_DEVINFO_DATA& data, const std::wstring& instanceId,
                               const std::wstring& friendlyName, const std::wstring& description)
    {
        const std::wstring driver = ReadTextProperty(set, data, SPDRP_DRIVER);
        if (driver.empty())
            return false;
        CRegKey key;
        const std::wstring path = kEnumRoot + instanceId;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_SET_VALUE, nullptr,
                              key.Out(), nullptr) != ERROR_SUCCESS)
            return false;
        return SetRegText(key.Get(), L"FriendlyName", friendlyName) &&
               SetRegText(key.Get(), L"DeviceDesc", description) && SetRegText(key.Get(), L"Driver", driver);
    }

    static void Report(const std::wstring& call, const std::wstring& instanceId)
    {
        fprintf(stderr, "DetectDev: %ls failed for %ls (error %lu): the modem is missing from the device database\n",
                call.c_str(), instanceId.c_str(), static_cast<unsigned long>(::GetLastError()));
    }

    const std::wstring m_strOwner;
    std::unique_ptr<CWin32WwanServices> m_pWwan;
    std::mutex m_mutex;
    std::map<int, std::wstring> m_lstPorts; // port -> parent prefix of its functions
};

bool UnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// May the modems go into the system's device database?
bool DatabaseAllowed()
{
    const char* value = getenv(kSwitch);
    if (value && *value)
        return strcmp(value, "0") != 0;
    return UnderWine();
}

} // namespace

std::unique_ptr<IModemDatabase> CreateOsModemDatabase(CEmuDetectDev& owner)
{
    if (!DatabaseAllowed())
        return nullptr;
    return std::make_unique<CWin32ModemDatabase>(owner);
}

} // namespace emudev
