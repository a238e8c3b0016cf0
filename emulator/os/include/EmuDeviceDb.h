// The emulated Windows device database: registry (local-machine hive),
// device sets of the Ports and Net classes, control devices answering the
// driver-kind I/O control, and the Mobile Broadband service. One database
// per process, shared by every module that links libdmp_emuos (the plug-in's
// platform layer reads it, the emulated detection module and tests fill it).
//
// Filling: by hand (SetRegString, AddDevice, AddControlDevice,
// AddMbnInterface) or from a modem description (AddModem), which derives all
// of it consistently. Every call is thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MbnRequest.h"

#if defined(__GNUC__)
#define SIMOS_API __attribute__((visibility("default")))
#else
#define SIMOS_API
#endif

namespace emuos {

// ---- Registry (paths relative to HKEY_LOCAL_MACHINE, "\" separated, key
// names compared without regard to letter case; subkeys enumerate in the
// order they were created).
constexpr uint32_t kRegSz = 1;      // REG_SZ
constexpr uint32_t kRegMultiSz = 7; // REG_MULTI_SZ
constexpr uint32_t kRegDword = 4;   // REG_DWORD

SIMOS_API void CreateRegKey(const std::wstring& path);
// Removes the key with all its subkeys and values (no-op when missing).
SIMOS_API void DeleteRegKey(const std::wstring& path);
// A wide text value stored with its terminating zero (creates the key).
SIMOS_API void SetRegString(const std::wstring& path, const std::wstring& name, const std::wstring& value);
// Raw value bytes (wide text uses the platform's wchar_t), e.g. text
// without a terminator.
SIMOS_API void SetRegValue(const std::wstring& path, const std::wstring& name, uint32_t type,
                           const std::vector<uint8_t>& data);
SIMOS_API void DeleteRegValue(const std::wstring& path, const std::wstring& name);

// ---- Device sets.
enum class DeviceClass { Ports, Net };

struct EmuDevice {
    DeviceClass deviceClass = DeviceClass::Net;
    std::optional<std::wstring> friendlyName; // SPDRP_FRIENDLYNAME; absent when empty optional
    std::optional<std::wstring> description;  // SPDRP_DEVICEDESC
    std::vector<std::wstring> hardwareIds;    // SPDRP_HARDWAREID, stored as a multi-string
    // When set, the hardware-id property is exactly these bytes (e.g. a list
    // without its terminators) instead of the list above.
    std::optional<std::vector<uint8_t>> rawHardwareId;
    std::wstring instanceId;
    std::wstring driverKey; // registry path of the driver (software) key; empty: none
    bool present = true;    // absent devices are not listed (DIGCF_PRESENT)
};

using DeviceId = int;
SIMOS_API DeviceId AddDevice(const EmuDevice& device);
SIMOS_API void RemoveDevice(DeviceId id);

// ---- Control devices, opened as "\\.\<name>" (name without letter case).
struct EmuControlDevice {
    std::wstring name;
    std::vector<uint8_t> answer; // bytes returned for code 0x222060
    bool ioctlFails = false;     // DeviceIoControl reports failure
};
SIMOS_API void AddControlDevice(const EmuControlDevice& device);
SIMOS_API void RemoveControlDevice(const std::wstring& name);

// ---- Mobile Broadband service: one interface per WWAN modem, each with a
// SIM card of the emulator's card model (emulator/simcard): a wrong code costs an
// attempt, an unblock is taken only once the PIN is blocked, a correct PUK
// gives the PUK its attempts back. A new card asks for its PIN when the PIN
// is enabled. The description below sets it up; GetPinState reads it back.
struct SimPinState {
    std::string pin1 = "1234";
    std::string pin2 = "5678";
    std::string puk1 = "12345678";
    std::string puk2 = "87654321";
    int pin1Attempts = 3;
    int pin2Attempts = 3;
    int puk1Attempts = 10;
    int puk2Attempts = 10;
    bool pin1Enabled = true;
};

// How the service treats the requests of one interface.
struct EmuMbnBehaviour {
    int32_t requestResult = 0; // non-zero: the IMbnPin call fails at once with this HRESULT
    bool completes = true;     // false: the request is accepted but never completed
};

// The requests as the service receives them (emulator/mbn, the service's
// objects written once for every host of theirs).
using emumbn::PinCompletion;
using emumbn::PinOperation;
using emumbn::PinRequest;
using emumbn::PinRequestHook;

SIMOS_API void AddMbnInterface(const std::wstring& interfaceId, const SimPinState& pin = SimPinState());
// Removes the interface and its connection; the removal is notified
// asynchronously on the service thread.
SIMOS_API void RemoveMbnInterface(const std::wstring& interfaceId);
SIMOS_API void SetMbnBehaviour(const std::wstring& interfaceId, const EmuMbnBehaviour& behaviour);
SIMOS_API std::optional<SimPinState> GetPinState(const std::wstring& interfaceId);
// Called on the service thread for every accepted request, before the
// service works out its completion (see MbnRequest.h); the hook may change
// the database, for example remove interfaces.
SIMOS_API void SetPinRequestHook(PinRequestHook hook);
// Called inside IConnectionPoint::Unadvise (tests use it to hold a worker).
SIMOS_API void SetUnadviseHook(std::function<void()> hook);
// Waits until the service thread has delivered everything queued so far.
SIMOS_API void WaitServiceIdle();

// ---- A modem's devices derived from its description.
struct EmuModemDesc {
    std::wstring usbId = L"VID_ACE5&PID_1001"; // USB hardware id (without "USB\" and interface)
    std::wstring parentPrefix;                 // shared by the functions of the modem; empty: derived
    std::wstring commandPortName = L"Sim Modem AT Interface (COM5)";
    std::vector<std::wstring> otherPortNames; // further serial ports of the modem
    std::wstring adapterName = L"Sim Mobile Broadband Adapter";
    bool adapterNameIsFriendlyName = true; // false: only the description carries it
    std::wstring netCfgInstanceId;         // "{...}"; empty: derived from the modem number
    std::wstring controlFileName;          // empty: derived ("SIMWWAN0001", ...)
    bool wwan = true;                      // control device answers "WWAN", MBN interface exists
    SimPinState pin;
};

// What AddModem created (for tests and the detection module).
struct EmuModemInfo {
    int modemId = 0;
    std::wstring commandPortInstanceId;
    std::wstring adapterInstanceId;
    std::wstring driverKey;        // registry path of the adapter's driver key
    std::wstring netCfgInstanceId; // also the MBN interface id
    std::wstring controlFileName;
};

SIMOS_API EmuModemInfo AddModem(const EmuModemDesc& desc);
// Removes everything AddModem created; the MBN removal is notified.
SIMOS_API void RemoveModem(int modemId);
// Empties the whole database (registry, devices, control devices, MBN
// interfaces, hooks, behaviours, faults). Handles opened before stay valid:
// keys keep what they named, device lists what they listed.
SIMOS_API void Clear();

// ---- Failure injection.
struct EmuFaults {
    bool failCoInitialize = false;
    bool failCreateInterfaceManager = false;
    bool failCreateConnectionManager = false;
    bool failGetInterfaces = false;
    bool failGetConnections = false;
    bool failDeviceSets = false;  // SetupDiGetClassDevs fails
    bool failOpenUsbRoot = false; // the Enum\USB key cannot be opened
};
SIMOS_API void SetFaults(const EmuFaults& faults);

// ---- Counting: what is held right now, and totals since the last reset.
struct EmuCounters {
    int64_t openKeys = 0;       // registry keys open
    int64_t openDeviceSets = 0; // device lists not destroyed
    int64_t openFiles = 0;      // control device handles open
    int64_t liveObjects = 0;    // COM objects of the service alive (managers, interfaces, pins, ...)
    int64_t liveStrings = 0;    // BSTRs allocated and not freed
    int64_t liveArrays = 0;     // SAFEARRAYs not destroyed
    int64_t advisedSinks = 0;   // sinks registered on connection points
    int64_t comInits = 0;       // threads with COM initialised
    int64_t keysOpened = 0;     // totals
    int64_t deviceSetsOpened = 0;
    int64_t filesOpened = 0;
    int64_t ioctls = 0;
    int64_t managersCreated = 0; // CoCreateInstance successes
    int64_t pinRequests = 0;     // requests accepted by the service
};
SIMOS_API EmuCounters GetCounters();
SIMOS_API void ResetTotals();

} // namespace emuos
