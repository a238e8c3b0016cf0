// Device sets of the Ports and Net classes and the control devices.
#include <cstring>
#include <memory>

#include "EmuOsCalls.h"
#include "EmuState.h"

namespace emuos {

HKEY OpenKeyAtPath(const std::wstring& path); // EmuRegistry.cpp

namespace {

thread_local DWORD t_lastError = 0;

// A device list: the devices present when it was made.
struct EmuDeviceSet {
    std::vector<std::shared_ptr<const EmuDevice>> devices;
    GUID classGuid;
};
EmuDeviceSet* AsSet(HDEVINFO set)
{
    return reinterpret_cast<EmuDeviceSet*>(set);
}

std::unordered_set<HDEVINFO>& OpenSets()
{
    static auto* sets = new std::unordered_set<HDEVINFO>;
    return *sets;
}

bool Fail(DWORD error)
{
    t_lastError = error;
    return false;
}

std::vector<uint8_t> TextBytes(const std::wstring& text)
{
    std::vector<uint8_t> data((text.size() + 1) * sizeof(wchar_t), 0);
    std::memcpy(data.data(), text.c_str(), text.size() * sizeof(wchar_t));
    return data;
}

std::vector<uint8_t> MultiTextBytes(const std::vector<std::wstring>& list)
{
    std::wstring joined;
    for (const std::wstring& item : list) {
        joined += item;
        joined += L'\0';
    }
    return TextBytes(joined); // adds the list's final terminator
}

// The device of the list entry, or null (error set).
const EmuDevice* DeviceOf(HDEVINFO set, SP_DEVINFO_DATA* data)
{
    std::lock_guard<std::mutex> lock(GetState().mutex);
    if (!set || OpenSets().count(set) == 0) {
        t_lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA) || data->DevInst >= AsSet(set)->devices.size()) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    return AsSet(set)->devices[data->DevInst].get();
}

} // namespace

DeviceId AddDevice(const EmuDevice& device)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    const DeviceId id = state.nextDevice++;
    state.devices.emplace_back(id, std::make_shared<const EmuDevice>(device));
    return id;
}

void RemoveDevice(DeviceId id)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    for (auto it = state.devices.begin(); it != state.devices.end(); ++it) {
        if (it->first == id) {
            state.devices.erase(it);
            return;
        }
    }
}

void AddControlDevice(const EmuControlDevice& device)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.controlDevices[Lower(device.name)] = device;
}

void RemoveControlDevice(const std::wstring& name)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.controlDevices.erase(Lower(name));
}

namespace os {

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const wchar_t*, void*, DWORD flags)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.faults.failDeviceSets || !classGuid) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return reinterpret_cast<HDEVINFO>(INVALID_HANDLE_VALUE);
    }
    const bool ports = *classGuid == GUID_DEVCLASS_PORTS;
    const bool net = *classGuid == GUID_DEVCLASS_NET;
    // Owned until it is listed as open: no memory for its devices or for
    // the list frees it.
    std::unique_ptr<EmuDeviceSet> newSet(new EmuDeviceSet);
    HDEVINFO set = reinterpret_cast<HDEVINFO>(newSet.get());
    AsSet(set)->classGuid = *classGuid;
    for (const auto& entry : state.devices) {
        const EmuDevice& device = *entry.second;
        const bool inClass =
            (ports && device.deviceClass == DeviceClass::Ports) || (net && device.deviceClass == DeviceClass::Net);
        if (inClass && (device.present || !(flags & DIGCF_PRESENT)))
            AsSet(set)->devices.push_back(entry.second);
    }
    OpenSets().insert(set);
    newSet.release();
    ++state.counters.openDeviceSets;
    ++state.counters.deviceSetsOpened;
    return set;
}

bool SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data)
{
    std::lock_guard<std::mutex> lock(GetState().mutex);
    if (!set || OpenSets().count(set) == 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_PARAMETER);
    if (index >= AsSet(set)->devices.size())
        return Fail(ERROR_NO_MORE_ITEMS);
    data->ClassGuid = AsSet(set)->classGuid;
    data->DevInst = index;
    data->Reserved = 0;
    return true;
}

bool SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, DWORD* type, BYTE* buffer,
                                       DWORD bufferSize, DWORD* requiredSize)
{
    const EmuDevice* device = DeviceOf(set, data);
    if (!device)
        return false;
    std::vector<uint8_t> bytes;
    DWORD storedType = REG_SZ;
    switch (property) {
    case SPDRP_FRIENDLYNAME:
        if (!device->friendlyName)
            return Fail(ERROR_INVALID_DATA);
        bytes = TextBytes(*device->friendlyName);
        break;
    case SPDRP_DEVICEDESC:
        if (!device->description)
            return Fail(ERROR_INVALID_DATA);
        bytes = TextBytes(*device->description);
        break;
    case SPDRP_HARDWAREID:
        storedType = REG_MULTI_SZ;
        if (device->rawHardwareId)
            bytes = *device->rawHardwareId;
        else if (!device->hardwareIds.empty())
            bytes = MultiTextBytes(device->hardwareIds);
        else
            return Fail(ERROR_INVALID_DATA);
        break;
    default:
        return Fail(ERROR_INVALID_DATA);
    }
    if (requiredSize)
        *requiredSize = static_cast<DWORD>(bytes.size());
    if (type)
        *type = storedType;
    if (!buffer || bytes.size() > bufferSize)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, bytes.data(), bytes.size());
    return true;
}

bool SetupDiGetDeviceInstanceIdW(HDEVINFO set, SP_DEVINFO_DATA* data, wchar_t* buffer, DWORD bufferSize,
                                 DWORD* requiredSize)
{
    const EmuDevice* device = DeviceOf(set, data);
    if (!device)
        return false;
    const DWORD needed = static_cast<DWORD>(device->instanceId.size() + 1);
    if (requiredSize)
        *requiredSize = needed;
    if (!buffer || needed > bufferSize)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, device->instanceId.c_str(), needed * sizeof(wchar_t));
    return true;
}

HKEY SetupDiOpenDevRegKey(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD, DWORD, DWORD keyType, DWORD)
{
    const EmuDevice* device = DeviceOf(set, data);
    if (!device)
        return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    if (keyType != DIREG_DRV || device->driverKey.empty()) {
        t_lastError = ERROR_FILE_NOT_FOUND;
        return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    HKEY key = OpenKeyAtPath(device->driverKey);
    if (!key) {
        t_lastError = ERROR_FILE_NOT_FOUND;
        return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
    }
    return key;
}

bool SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = OpenSets().find(set);
    if (it == OpenSets().end())
        return Fail(ERROR_INVALID_HANDLE);
    OpenSets().erase(it);
    --state.counters.openDeviceSets;
    delete AsSet(set);
    return true;
}

DWORD GetLastError()
{
    return t_lastError;
}

intptr_t OpenControlDevice(const wchar_t* path)
{
    static const std::wstring kPrefix = L"\\\\.\\";
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    const std::wstring text = path ? path : L"";
    if (text.compare(0, kPrefix.size(), kPrefix) != 0)
        return 0;
    const std::wstring name = Lower(text.substr(kPrefix.size()));
    if (state.controlDevices.count(name) == 0)
        return 0;
    const intptr_t token = state.nextFile++;
    state.openFiles[token] = name;
    ++state.counters.openFiles;
    ++state.counters.filesOpened;
    return token;
}

bool ControlDeviceIo(intptr_t token, DWORD code, const void*, DWORD, void* output, DWORD outputSize,
                     DWORD* bytesReturned)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.counters.ioctls;
    if (bytesReturned)
        *bytesReturned = 0;
    auto file = state.openFiles.find(token);
    if (file == state.openFiles.end())
        return false;
    auto device = state.controlDevices.find(file->second);
    if (device == state.controlDevices.end() || device->second.ioctlFails || code != 0x222060)
        return false;
    const std::vector<uint8_t>& answer = device->second.answer;
    if (answer.size() > outputSize || (!output && !answer.empty()))
        return false; // the buffer cannot take the whole answer
    if (!answer.empty())
        std::memcpy(output, answer.data(), answer.size());
    if (bytesReturned)
        *bytesReturned = static_cast<DWORD>(answer.size());
    return true;
}

void CloseControlDevice(intptr_t token)
{
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.openFiles.erase(token))
        --state.counters.openFiles;
}

} // namespace os
} // namespace emuos
