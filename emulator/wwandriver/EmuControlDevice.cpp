#include "EmuControlDevice.h"

#include <vector>

namespace emuwwan {
namespace {

const wchar_t kServicesKey[] = L"SYSTEM\\CurrentControlSet\\Services\\";
const wchar_t kDriverFile[] = L"EmuWwanDriver.sys";
// A stopped driver reaches SERVICE_STOPPED within a few milliseconds.
constexpr int kStopPolls = 2000;

class CServiceHandle {
public:
    explicit CServiceHandle(SC_HANDLE handle = nullptr) : m_hHandle(handle) {}
    ~CServiceHandle()
    {
        if (m_hHandle)
            ::CloseServiceHandle(m_hHandle);
    }
    CServiceHandle(const CServiceHandle&) = delete;
    CServiceHandle& operator=(const CServiceHandle&) = delete;
    SC_HANDLE Get() const { return m_hHandle; }
    void Reset(SC_HANDLE handle)
    {
        if (m_hHandle)
            ::CloseServiceHandle(m_hHandle);
        m_hHandle = handle;
    }
    explicit operator bool() const { return m_hHandle != nullptr; }

private:
    SC_HANDLE m_hHandle;
};

bool WriteSettings(const ControlDeviceSettings& settings)
{
    HKEY key = nullptr;
    const std::wstring path = kServicesKey + settings.strService;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return false;
    const DWORD refuse = settings.bRefuse ? 1 : 0;
    const bool ok =
        ::RegSetValueExW(key, L"ControlName", 0, REG_SZ, reinterpret_cast<const BYTE*>(settings.strControlName.c_str()),
                         static_cast<DWORD>((settings.strControlName.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
        ::RegSetValueExW(key, L"Answer", 0, REG_BINARY, reinterpret_cast<const BYTE*>(settings.strAnswer.data()),
                         static_cast<DWORD>(settings.strAnswer.size())) == ERROR_SUCCESS &&
        ::RegSetValueExW(key, L"RefuseRequest", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&refuse), sizeof(refuse)) ==
            ERROR_SUCCESS;
    ::RegCloseKey(key);
    return ok;
}

void StopAndDelete(SC_HANDLE service)
{
    SERVICE_STATUS status{};
    if (::ControlService(service, SERVICE_CONTROL_STOP, &status)) {
        for (int i = 0; i < kStopPolls && status.dwCurrentState != SERVICE_STOPPED; ++i) {
            ::Sleep(1);
            if (!::QueryServiceStatus(service, &status))
                break;
        }
    }
    ::DeleteService(service);
}

} // namespace

std::unique_ptr<CEmuControlDevice> CEmuControlDevice::Start(const std::wstring& driverPath,
                                                            const ControlDeviceSettings& settings, DWORD* error)
{
    const auto fail = [error]() {
        if (error)
            *error = ::GetLastError();
        return nullptr;
    };
    if (settings.strControlName.empty() || settings.strControlName.size() > 63 || settings.strAnswer.size() > 255) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return fail();
    }
    CServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return fail();
    const auto create = [&]() {
        return ::CreateServiceW(manager.Get(), settings.strService.c_str(), settings.strService.c_str(),
                                SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                driverPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    CServiceHandle service(create());
    if (!service && ::GetLastError() == ERROR_SERVICE_EXISTS && RemoveControlService(settings.strService))
        service.Reset(create());
    if (!service)
        return fail();
    if (!WriteSettings(settings) || !::StartServiceW(service.Get(), 0, nullptr)) {
        const DWORD failure = ::GetLastError();
        ::DeleteService(service.Get());
        ::SetLastError(failure);
        return fail();
    }
    return std::unique_ptr<CEmuControlDevice>(new CEmuControlDevice(settings.strService));
}

CEmuControlDevice::~CEmuControlDevice()
{
    RemoveControlService(m_strService);
}

std::vector<std::wstring> ListControlServices(const std::wstring& prefix)
{
    std::vector<std::wstring> names;
    CServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager)
        return names;
    DWORD needed = 0, count = 0, resume = 0;
    ::EnumServicesStatusW(manager.Get(), SERVICE_DRIVER, SERVICE_STATE_ALL, nullptr, 0, &needed, &count, &resume);
    std::vector<BYTE> buffer(needed + 4096);
    resume = 0;
    if (!::EnumServicesStatusW(manager.Get(), SERVICE_DRIVER, SERVICE_STATE_ALL,
                               reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data()),
                               static_cast<DWORD>(buffer.size()), &needed, &count, &resume))
        return names;
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        const std::wstring name = entries[i].lpServiceName;
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    }
    return names;
}

bool RemoveControlService(const std::wstring& name)
{
    CServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
        return false;
    CServiceHandle service(::OpenServiceW(manager.Get(), name.c_str(), SERVICE_ALL_ACCESS));
    if (!service)
        return false;
    StopAndDelete(service.Get());
    return true;
}

std::wstring DriverPathBeside(HMODULE module)
{
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return kDriverFile;
        if (length < path.size())
            break;
        path.resize(path.size() * 2);
    }
    std::wstring text(path.data());
    const size_t slash = text.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : text.substr(0, slash + 1)) + kDriverFile;
}

} // namespace emuwwan
