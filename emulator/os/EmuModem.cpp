// A modem's devices derived from its description: serial ports, the USB
// network adapter with its driver key, the USB enumeration entries, the
// control device and, for a WWAN modem, the Mobile Broadband interface.
#include <cstdio>

#include "EmuState.h"

namespace emuos {
namespace {

const std::wstring kEnumUsb = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
const std::wstring kClassRoot = L"SYSTEM\\CurrentControlSet\\Control\\Class";
const std::wstring kNetClass = L"{4D36E972-E325-11CE-BFC1-08002BE10318}";
const std::wstring kPortsClass = L"{4D36E978-E325-11CE-BFC1-08002BE10318}";

std::wstring Format(const wchar_t* format, unsigned value)
{
    wchar_t buffer[64];
    std::swprintf(buffer, 64, format, value);
    return buffer;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    std::vector<uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

} // namespace

EmuModemInfo AddModem(const EmuModemDesc& desc)
{
    int number;
    {
        State& state = GetState();
        std::lock_guard<std::mutex> lock(state.mutex);
        number = state.nextModem++;
    }
    const unsigned n = static_cast<unsigned>(number);
    ModemRecord record;
    EmuModemInfo info;
    info.modemId = number;
    const std::wstring prefix = desc.parentPrefix.empty() ? Format(L"7&%X&0", 0x1A2B000u + n) : desc.parentPrefix;
    info.netCfgInstanceId =
        desc.netCfgInstanceId.empty() ? Format(L"{5A1E0000-0000-4000-8000-%012X}", n) : desc.netCfgInstanceId;
    info.controlFileName = desc.controlFileName.empty() ? Format(L"SIMWWAN%04u", n) : desc.controlFileName;

    // One USB function per port and one for the adapter.
    std::vector<std::wstring> ports{desc.commandPortName};
    ports.insert(ports.end(), desc.otherPortNames.begin(), desc.otherPortNames.end());
    unsigned function = 0;
    auto addFunction = [&](DeviceClass cls, const std::optional<std::wstring>& friendly,
                           const std::optional<std::wstring>& description, const std::wstring& classKey) {
        const std::wstring hwid = desc.usbId + Format(L"&MI_%02X", function);
        const std::wstring instance = prefix + Format(L"&%04X", function);
        const std::wstring instanceId = L"USB\\" + hwid + L"\\" + instance;
        ++function;
        EmuDevice device;
        device.deviceClass = cls;
        device.friendlyName = friendly;
        device.description = description;
        device.hardwareIds = {L"USB\\" + hwid, L"USB\\" + desc.usbId};
        device.instanceId = instanceId;
        device.driverKey = kClassRoot + L"\\" + classKey;
        record.devices.push_back(AddDevice(device));

        const std::wstring enumKey = kEnumUsb + L"\\" + hwid + L"\\" + instance;
        if (friendly)
            SetRegString(enumKey, L"FriendlyName", *friendly);
        if (description)
            SetRegString(enumKey, L"DeviceDesc", *description);
        SetRegString(enumKey, L"Driver", classKey);
        record.keys.push_back(enumKey);
        record.keys.push_back(kClassRoot + L"\\" + classKey);
        CreateRegKey(kClassRoot + L"\\" + classKey);
        return instanceId;
    };

    for (size_t i = 0; i < ports.size(); ++i) {
        const std::wstring classKey = kPortsClass + L"\\" + Format(L"%04u", n * 16 + static_cast<unsigned>(i));
        const std::wstring id =
            addFunction(DeviceClass::Ports, ports[i], std::wstring(L"Sim Modem Serial Port"), classKey);
        if (i == 0)
            info.commandPortInstanceId = id;
    }
    const std::wstring netKey = kNetClass + L"\\" + Format(L"%04u", 100 + n);
    info.driverKey = kClassRoot + L"\\" + netKey;
    SetRegString(info.driverKey, L"NetCfgInstanceId", info.netCfgInstanceId);
    SetRegString(info.driverKey, L"QCDeviceControlFile", L"\\Device\\" + info.controlFileName);
    info.adapterInstanceId = addFunction(
        DeviceClass::Net, desc.adapterNameIsFriendlyName ? std::optional<std::wstring>(desc.adapterName) : std::nullopt,
        desc.adapterNameIsFriendlyName ? std::wstring(L"Sim Mobile Broadband Device") : desc.adapterName, netKey);

    EmuControlDevice control;
    control.name = info.controlFileName;
    control.answer = Bytes(desc.wwan ? "WWAN" : "RMNET");
    AddControlDevice(control);
    record.controlDevice = info.controlFileName;
    if (desc.wwan) {
        AddMbnInterface(info.netCfgInstanceId, desc.pin);
        record.interfaceId = info.netCfgInstanceId;
    }
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.modems[number] = std::move(record);
    return info;
}

void RemoveModem(int modemId)
{
    ModemRecord record;
    {
        State& state = GetState();
        std::lock_guard<std::mutex> lock(state.mutex);
        auto it = state.modems.find(modemId);
        if (it == state.modems.end())
            return;
        record = std::move(it->second);
        state.modems.erase(it);
    }
    for (DeviceId id : record.devices)
        RemoveDevice(id);
    for (const std::wstring& key : record.keys)
        DeleteRegKey(key);
    RemoveControlDevice(record.controlDevice);
    if (!record.interfaceId.empty())
        RemoveMbnInterface(record.interfaceId);
}

} // namespace emuos
