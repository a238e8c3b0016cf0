// The control devices of emulated modems on real Win32: each one a service
// of the driver EmuWwanDriver.sys, started through the service control
// manager with what it is to serve in its service key, and stopped and
// deleted again by its owner.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace emuwwan {

// What one control device serves.
struct ControlDeviceSettings {
    std::wstring strService;     // the service's name, unique in the system
    std::wstring strControlName; // the device opens as \\.\NAME (at most 63 characters)
    std::string strAnswer;       // the bytes answered to the driver kind query (at most 255)
    bool bRefuse = false;        // the query fails instead (ERROR_INVALID_FUNCTION)
};

class CEmuControlDevice {
public:
    // Creates and starts the service (a stale one of the same name is
    // replaced); null when the system refuses, with its error in *error.
    static std::unique_ptr<CEmuControlDevice> Start(const std::wstring& driverPath,
                                                    const ControlDeviceSettings& settings, DWORD* error = nullptr);
    // Stops and deletes the service.
    ~CEmuControlDevice();
    CEmuControlDevice(const CEmuControlDevice&) = delete;
    CEmuControlDevice& operator=(const CEmuControlDevice&) = delete;

    const std::wstring& Service() const { return m_strService; }

private:
    explicit CEmuControlDevice(std::wstring service) : m_strService(std::move(service)) {}
    std::wstring m_strService;
};

// The kernel driver services whose names begin with the prefix.
std::vector<std::wstring> ListControlServices(const std::wstring& prefix);
// Stops the service when it runs and deletes it; false when there is none.
bool RemoveControlService(const std::wstring& service);
// EmuWwanDriver.sys in the directory of the module.
std::wstring DriverPathBeside(HMODULE module);

} // namespace emuwwan
