// The registry walk of FindControlFileName: hardware ids below Enum\USB,
// their instances, the instance's name check and its driver's software key.
#include "UsbRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "Platform/Registry.h"

namespace {

const wchar_t kUsbKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
const wchar_t kClassKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Class";
const wchar_t kControlFileValue[] = L"QCDeviceControlFile";

constexpr DWORD kSubkeyNameChars = 255; // enumeration capacity of subkey names
constexpr size_t kKeyPathChars = 256;   // paths of the first two levels
constexpr size_t kValueBufferChars = 16384;
// Values are read with a declared capacity of 0x3FFF bytes of UTF-16, that
// is 8,191 wide characters; a larger value counts as absent. Where wide
// characters are wider, the same 8,191 characters are offered.
constexpr DWORD kValueCapacity = sizeof(wchar_t) == 2 ? 0x3FFF : (0x3FFF / 2) * sizeof(wchar_t);
static_assert(kValueCapacity / sizeof(wchar_t) == 0x3FFF / 2, "8,191 wide characters");
static_assert(sizeof(wchar_t) != 2 || kValueCapacity == 0x3FFF, "the declared capacity in bytes");
constexpr DWORD kClassTextChars = 260;

// One call's buffers: the value buffer, shared by every read of the walk.
struct Walk {
    const wchar_t* needle;
    wchar_t* output;
    size_t outputChars;
    std::vector<wchar_t> value = std::vector<wchar_t>(kValueBufferChars, L'\0');
};

// "%s\%s" into a path buffer of the given size; false when it would not fit.
bool ComposePath(const std::wstring& parent, const wchar_t* child, size_t capacity, std::wstring& path)
{
    path = parent + L"\\" + child;
    return path.size() < capacity;
}

// Reads a wide text value; the text ends at its first zero or at the end of
// the data. LONG status; the text in walk.value on success.
LONG ReadText(HKEY key, const wchar_t* name, Walk& walk)
{
    walk.value[0] = L'\0';
    DWORD size = kValueCapacity;
    DWORD type = 0;
    const LONG status = platform::RegQueryValueExW(key, name, &type, reinterpret_cast<BYTE*>(walk.value.data()), &size);
    if (status != ERROR_SUCCESS)
        return status;
    walk.value[std::min<size_t>(size / sizeof(wchar_t), kValueBufferChars - 1)] = L'\0';
    return ERROR_SUCCESS;
}

int CheckInstance(HKEY instance, Walk& walk, const wchar_t* valueName)
{
    bool matches;
    if (ReadText(instance, L"FriendlyName", walk) == ERROR_SUCCESS) {
        matches = std::wcscmp(walk.value.data(), walk.needle) == 0;
    } else {
        if (ReadText(instance, L"DeviceDesc", walk) != ERROR_SUCCESS)
            return 0;
        matches = std::wcsstr(walk.value.data(), walk.needle) != nullptr;
    }
    if (!matches)
        return 0;

    const LONG status = ReadText(instance, L"Driver", walk);
    if (status != ERROR_SUCCESS) {
        std::printf("Error: cannot get device software key, retCode %u\n", static_cast<unsigned>(status));
        return 0;
    }
    std::wstring softwarePath;
    ComposePath(kClassKey, walk.value.data(), kValueBufferChars, softwarePath); // always fits
    platform::ScopedRegKey software;
    if (platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, softwarePath.c_str(), 0, KEY_READ, software.Receive()) !=
        ERROR_SUCCESS)
        return 0;
    if (ReadText(software.Get(), valueName, walk) != ERROR_SUCCESS)
        return 0;
    const wchar_t* last = std::wcsrchr(walk.value.data(), L'\\');
    if (last) {
        const size_t length = std::wcslen(last + 1);
        if (length + 1 > walk.outputChars)
            return 0; // would not fit the caller's buffer: not this instance
        std::memcpy(walk.output, last + 1, (length + 1) * sizeof(wchar_t));
    }
    return 1;
}

// Enumerates a key's subkey at the index; false when it fails.
bool SubkeyName(HKEY key, DWORD index, wchar_t (&name)[kSubkeyNameChars + 1])
{
    DWORD length = kSubkeyNameChars;
    return platform::RegEnumKeyExW(key, index, name, &length) == ERROR_SUCCESS;
}

DWORD SubkeyCount(HKEY key)
{
    wchar_t className[kClassTextChars] = {};
    DWORD classLength = kClassTextChars;
    DWORD subKeys = 0;
    if (platform::RegQueryInfoKeyW(key, className, &classLength, &subKeys) != ERROR_SUCCESS)
        return 0;
    return subKeys;
}

int SearchHardwareId(const wchar_t* hardwareId, Walk& walk)
{
    std::wstring hardwarePath;
    if (!ComposePath(kUsbKey, hardwareId, kKeyPathChars, hardwarePath))
        return 0;
    platform::ScopedRegKey hardwareKey;
    if (platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, hardwarePath.c_str(), 0, KEY_READ, hardwareKey.Receive()) !=
        ERROR_SUCCESS)
        return 0;
    const DWORD count = SubkeyCount(hardwareKey.Get());
    for (DWORD index = 0; index < count; ++index) {
        wchar_t instanceName[kSubkeyNameChars + 1] = {};
        if (!SubkeyName(hardwareKey.Get(), index, instanceName))
            continue;
        std::wstring instancePath;
        if (!ComposePath(hardwarePath, instanceName, kKeyPathChars, instancePath))
            continue;
        platform::ScopedRegKey instance;
        if (platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, instancePath.c_str(), 0, KEY_READ, instance.Receive()) !=
            ERROR_SUCCESS)
            continue;
        if (CheckInstance(instance.Get(), walk, kControlFileValue) == 1)
            return 1;
    }
    return 0;
}

} // namespace

int FindControlFileName(const wchar_t* needle, wchar_t* output, size_t outputChars)
{
    if (!needle || !output || outputChars == 0)
        return 0;
    platform::ScopedRegKey usb;
    if (platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUsbKey, 0, KEY_READ, usb.Receive()) != ERROR_SUCCESS)
        return 0;
    Walk walk{needle, output, outputChars};
    const DWORD count = SubkeyCount(usb.Get());
    for (DWORD index = 0; index < count; ++index) {
        wchar_t hardwareId[kSubkeyNameChars + 1] = {};
        if (!SubkeyName(usb.Get(), index, hardwareId))
            continue;
        if (SearchHardwareId(hardwareId, walk) == 1)
            return 1;
    }
    return 0;
}
