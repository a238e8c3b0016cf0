// Windows device lookups for the modem: the command port, the network
// adapter name and the WWAN check. Failures answer 0, empty text or false and
// log nothing.
#include "DeviceLookup.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "DeviceMgr.h"
#include "HostServices.h"
#include "Platform/ControlDevice.h"
#include "Platform/DeviceSet.h"
#include "Platform/TextConv.h"
#include "Settings.h"
#include "UsbRegistry.h"

namespace {

constexpr int kCommandPortKind = 3;
constexpr size_t kPortNameBytes = 260;
constexpr size_t kPortFriendlyNameChars = 130; // 260 bytes of UTF-16: at most 129 characters
constexpr size_t kInstanceIdChars = 256;       // at most 255 characters
constexpr size_t kHardwareIdChars = 256;       // 512 bytes of UTF-16
constexpr size_t kAdapterNameChars = 128;      // 256 bytes of UTF-16: at most 127 characters
constexpr DWORD kWwanQueryCode = 0x222060;
constexpr DWORD kWwanAnswerBytes = 255;
const char kWwanAnswer[5] = {'W', 'W', 'A', 'N', '\0'};

// Reads a text property into a zero-filled buffer that keeps one zero more
// than it offers, so a property without terminator still ends inside it.
template <size_t N>
bool ReadProperty(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, wchar_t (&buffer)[N])
{
    static_assert(N > 1, "room for the extra terminator");
    return platform::SetupDiGetDeviceRegistryPropertyW(set, data, property, nullptr, reinterpret_cast<BYTE*>(buffer),
                                                       static_cast<DWORD>((N - 1) * sizeof(wchar_t)), nullptr);
}

bool ReadInstanceId(HDEVINFO set, SP_DEVINFO_DATA* data, wchar_t (&buffer)[kInstanceIdChars])
{
    return platform::SetupDiGetDeviceInstanceIdW(set, data, buffer, kInstanceIdChars, nullptr);
}

} // namespace

int FindModemDeviceNumber()
{
    // The command object as the host hands it out.
    HostServiceRef<IDeviceMgr> manager =
        QueryHostService<IDeviceMgr>(GetModuleHost(), kDeviceMgrPluginId, dmp::kInterfaceDeviceMgr);
    if (!manager)
        return 0;
    IUniComm* comm = manager->GetUniCommInstance();
    manager.Reset();
    ICheckSimRequire* sim = comm ? dynamic_cast<ICheckSimRequire*>(comm) : nullptr;
    if (!sim)
        return 0;
    char portName[kPortNameBytes + 1] = {};
    int length = 0;
    sim->GetPortName(kCommandPortKind, portName, &length);
    portName[kPortNameBytes] = '\0';

    platform::ScopedDeviceSet set(
        platform::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT));
    if (!set.IsValid())
        return 0;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof(data);
        if (!platform::SetupDiEnumDeviceInfo(set.Get(), index, &data))
            return 0;
        wchar_t friendlyName[kPortFriendlyNameChars + 1] = {};
        if (!ReadProperty(set.Get(), &data, SPDRP_FRIENDLYNAME, friendlyName))
            continue;
        // The system ANSI code page, as the port name was written in.
        if (ToNarrow(friendlyName, platform::kCodePageAnsi) != portName)
            continue;
        wchar_t instanceId[kInstanceIdChars] = {};
        if (!ReadInstanceId(set.Get(), &data, instanceId))
            continue;
        const int number = GetPhysicalDeviceNumber(instanceId);
        if (number != 0)
            return number;
    }
}

std::wstring GetModemAdapterName()
{
    const int number = FindModemDeviceNumber();
    if (number == 0)
        return std::wstring();
    platform::ScopedDeviceSet set(platform::SetupDiGetClassDevsW(&GUID_DEVCLASS_NET, nullptr, nullptr, DIGCF_PRESENT));
    if (!set.IsValid())
        return std::wstring();
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof(data);
        if (!platform::SetupDiEnumDeviceInfo(set.Get(), index, &data))
            return std::wstring();
        wchar_t instanceId[kInstanceIdChars] = {};
        if (!ReadInstanceId(set.Get(), &data, instanceId))
            continue;
        const int device = GetPhysicalDeviceNumber(instanceId);
        if (device == 0 || device != number)
            continue;
        wchar_t hardwareIds[kHardwareIdChars + 1] = {};
        ReadProperty(set.Get(), &data, SPDRP_HARDWAREID, hardwareIds);
        if (!std::wcsstr(hardwareIds, L"USB") && !std::wcsstr(hardwareIds, L"usb"))
            continue;
        wchar_t name[kAdapterNameChars + 1] = {};
        ReadProperty(set.Get(), &data, SPDRP_FRIENDLYNAME, name);
        if (name[0] == L'\0') {
            std::memset(name, 0, sizeof(name));
            ReadProperty(set.Get(), &data, SPDRP_DEVICEDESC, name);
        }
        return std::wstring(name);
    }
}

bool IsWwanDevice()
{
    const std::wstring name = GetModemAdapterName();
    // Without the adapter's name there is nothing to look for: an empty name
    // would match the first USB instance known by its description only.
    if (name.empty())
        return false;
    wchar_t controlFile[kControlFileNameChars] = {};
    if (FindControlFileName(name.c_str(), controlFile, kControlFileNameChars) == 0)
        return false;
    const std::wstring path = std::wstring(L"\\\\.\\") + controlFile;
    platform::ScopedHandle device(platform::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!device.IsValid())
        return false;
    char answer[kWwanAnswerBytes] = {};
    DWORD returned = 0;
    if (!platform::DeviceIoControl(device.Get(), kWwanQueryCode, nullptr, 0, answer, kWwanAnswerBytes, &returned,
                                   nullptr))
        return false;
    return std::memcmp(answer, kWwanAnswer, sizeof(kWwanAnswer)) == 0;
}
