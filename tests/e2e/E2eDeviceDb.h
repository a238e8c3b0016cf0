// What the device database of Windows holds, as the end-to-end tests of a
// win32 backend tree read it: the devices of the Ports and Net classes with
// their properties, registry values, and a device made by hand. Windows
// only, win32 backend trees (E2eDeviceDb_win.cpp).
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct DbDevice {
    std::wstring strInstanceId;
    std::wstring strFriendlyName;
    std::wstring strDescription;
    std::vector<std::wstring> lstHardwareIds;
    std::wstring strDriver;   // the driver key below Control\Class ("{class}\0000")
    std::wstring strNetCfgId; // NetCfgInstanceId of the driver key, read through SetupAPI
    bool bPresent = false;    // listed with DIGCF_PRESENT
};

// The devices of the class (Ports or Net), present or not.
std::vector<DbDevice> ListDevices(bool net);

// A text value below HKEY_LOCAL_MACHINE; empty when missing.
std::wstring ReadMachineText(const std::wstring& path, const std::wstring& name);
bool MachineKeyExists(const std::wstring& path);

// Makes a registered Ports device with these hardware ids (for the tests of
// the simulator's clean-up); false when the system refuses.
bool AddPortsDevice(const std::wstring& instanceId, const std::vector<std::wstring>& hardwareIds);
// Removes the device with this instance id, if any.
void RemoveDeviceById(const std::wstring& instanceId, bool net);

// The devices that carry the simulator's marker for the process id.
std::vector<DbDevice> DevicesMarkedFor(unsigned pid);

// The simulator's control device services (DmpEmuWwan_<tag>_<port>) of the
// tag; an empty tag: of every run.
std::vector<std::wstring> ControlServicesOf(const std::wstring& tag);
// A stopped control device service of that name, as a run that was killed
// leaves it; false when the system refuses.
bool AddStoppedControlService(const std::wstring& name);
void RemoveControlServiceNamed(const std::wstring& name);
// What the control device \\.\NAME answers to the driver kind query
// (0x222060); false when it cannot be opened or refuses.
bool AskControlDevice(const std::wstring& name, std::string& answer);

// The tag that marks the Mobile Broadband interface manager's class
// registration (empty: none, or not the simulator's); the registration's
// server path.
std::wstring MbnClassOwner();
std::wstring MbnClassServer();
// Marks the class as registered by the tag's run (a run that was killed).
void MarkMbnClass(const std::wstring& tag, const std::wstring& server);
void RemoveMbnClass();

} // namespace e2e

namespace e2e {

// A process that exists and does nothing (started suspended) until End or
// destruction; its marker tag is what the simulator writes for a run of it.
class CParkedProcess {
public:
    explicit CParkedProcess(const std::string& program);
    ~CParkedProcess();
    CParkedProcess(const CParkedProcess&) = delete;
    CParkedProcess& operator=(const CParkedProcess&) = delete;
    bool Started() const { return m_pProcess != nullptr; }
    std::wstring OwnerTag() const;
    void End();

private:
    void* m_pProcess = nullptr;
    void* m_pThread = nullptr;
    unsigned m_nPid = 0;
};

// The simulator's marker tag of this process.
std::wstring OwnOwnerTag();
unsigned CurrentProcessId();

} // namespace e2e
