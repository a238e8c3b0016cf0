// Fixtures on the real Win32 system (run under Wine in a prefix of the run's
// own): registry trees, SetupAPI devices, a COM apartment and a COM class
// registration that each test creates and removes, with a count of what is
// still open so that a failing test leaves nothing behind either.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <devguid.h>
#include <objbase.h>
#include <oleauto.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace wintest {

// Keys and device lists that the fixtures hold open (they must all be given
// back by the end of each test).
inline std::atomic<int>& OpenFixtureKeys()
{
    static std::atomic<int> count{0};
    return count;
}

// Eight hex digits no other test run has used (instance ids, hardware ids):
// a run that was stopped half-way may have left its devices behind.
inline std::wstring UniqueSuffix()
{
    GUID guid{};
    ::CoCreateGuid(&guid);
    wchar_t buffer[16];
    swprintf(buffer, 16, L"%08lX", static_cast<unsigned long>(guid.Data1));
    return buffer;
}

inline std::wstring GuidText(const GUID& guid)
{
    wchar_t buffer[40] = {};
    ::StringFromGUID2(guid, buffer, 40);
    return buffer;
}

// A GUID made up for one test (a class key, an adapter id).
inline GUID NewGuid()
{
    GUID guid{};
    EXPECT_EQ(::CoCreateGuid(&guid), S_OK);
    return guid;
}

// An open registry key, closed on scope exit.
class ScopedKey {
public:
    ScopedKey() = default;
    ~ScopedKey() { Reset(); }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    ScopedKey(ScopedKey&& other) noexcept : m_hKey(other.m_hKey) { other.m_hKey = nullptr; }

    HKEY Get() const { return m_hKey; }
    explicit operator bool() const { return m_hKey != nullptr; }
    void Reset()
    {
        if (m_hKey) {
            ::RegCloseKey(m_hKey);
            --OpenFixtureKeys();
            m_hKey = nullptr;
        }
    }
    // Takes over a key opened elsewhere.
    void Attach(HKEY key)
    {
        Reset();
        if (key && key != reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
            m_hKey = key;
            ++OpenFixtureKeys();
        }
    }

    static ScopedKey Create(HKEY parent, const std::wstring& path)
    {
        ScopedKey key;
        HKEY raw = nullptr;
        const LONG status = ::RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                              nullptr, &raw, nullptr);
        EXPECT_EQ(status, ERROR_SUCCESS) << "creating key";
        if (status == ERROR_SUCCESS)
            key.Attach(raw);
        return key;
    }
    static ScopedKey Open(HKEY parent, const std::wstring& path, REGSAM access = KEY_READ)
    {
        ScopedKey key;
        HKEY raw = nullptr;
        if (::RegOpenKeyExW(parent, path.c_str(), 0, access, &raw) == ERROR_SUCCESS)
            key.Attach(raw);
        return key;
    }

    void SetString(const wchar_t* name, const std::wstring& value, DWORD type = REG_SZ) const
    {
        EXPECT_EQ(::RegSetValueExW(m_hKey, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // Raw bytes: a text without terminator, or of any type.
    void SetBytes(const wchar_t* name, DWORD type, const void* data, DWORD size) const
    {
        EXPECT_EQ(::RegSetValueExW(m_hKey, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    }

private:
    HKEY m_hKey = nullptr;
};

inline bool KeyExists(HKEY parent, const std::wstring& path)
{
    return static_cast<bool>(ScopedKey::Open(parent, path));
}

// A registry tree created for one test and deleted with everything under it
// when the test ends, however it ends.
class ScopedRegistryTree {
public:
    ScopedRegistryTree(HKEY root, std::wstring path) : m_hRoot(root), m_strPath(std::move(path))
    {
        m_bCreated = !KeyExists(root, m_strPath);
        ScopedKey::Create(root, m_strPath);
    }
    ~ScopedRegistryTree()
    {
        if (m_bCreated)
            EXPECT_EQ(::RegDeleteTreeW(m_hRoot, m_strPath.c_str()), ERROR_SUCCESS) << "removing the test's keys";
    }
    ScopedRegistryTree(const ScopedRegistryTree&) = delete;
    ScopedRegistryTree& operator=(const ScopedRegistryTree&) = delete;

    const std::wstring& Path() const { return m_strPath; }
    // A key below the tree (created with its parents).
    ScopedKey CreateKey(const std::wstring& relative) const
    {
        return ScopedKey::Create(m_hRoot, relative.empty() ? m_strPath : m_strPath + L"\\" + relative);
    }

private:
    HKEY m_hRoot;
    std::wstring m_strPath;
    bool m_bCreated = false;
};

// A device information list, destroyed on scope exit.
class ScopedDevInfo {
public:
    explicit ScopedDevInfo(HDEVINFO set) : m_hSet(set)
    {
        if (IsValid())
            ++OpenFixtureKeys();
    }
    ~ScopedDevInfo()
    {
        if (IsValid()) {
            ::SetupDiDestroyDeviceInfoList(m_hSet);
            --OpenFixtureKeys();
        }
    }
    ScopedDevInfo(const ScopedDevInfo&) = delete;
    ScopedDevInfo& operator=(const ScopedDevInfo&) = delete;
    HDEVINFO Get() const { return m_hSet; }
    bool IsValid() const { return m_hSet && m_hSet != INVALID_HANDLE_VALUE; }

private:
    HDEVINFO m_hSet;
};

// What a device created through SetupAPI carries.
struct DeviceDesc {
    GUID classGuid = GUID_DEVCLASS_NET;
    std::wstring instanceId;   // "USB\VID_ACE1&PID_1010&MI_02\7&1A2B3C&0&0002"
    std::wstring friendlyName; // empty: none
    std::wstring description;  // empty: none
    std::vector<std::wstring> hardwareIds;
    std::wstring netCfgInstanceId; // empty: no driver key
    std::wstring controlFile;      // the driver key's QCDeviceControlFile (empty: none)
};

// A present device registered through SetupAPI for one test and removed
// (with its driver key) when the test ends.
class ScopedDevice {
public:
    explicit ScopedDevice(const DeviceDesc& desc) : m_set(::SetupDiCreateDeviceInfoList(&desc.classGuid, nullptr))
    {
        if (!m_set.IsValid()) {
            ADD_FAILURE() << "SetupDiCreateDeviceInfoList: " << ::GetLastError();
            return;
        }
        m_data.cbSize = sizeof(m_data);
        if (!::SetupDiCreateDeviceInfoW(m_set.Get(), desc.instanceId.c_str(), &desc.classGuid, nullptr, nullptr, 0,
                                        &m_data)) {
            ADD_FAILURE() << "SetupDiCreateDeviceInfoW: " << ::GetLastError();
            return;
        }
        m_bCreated = true;
        if (!desc.hardwareIds.empty()) {
            std::wstring multi;
            for (const std::wstring& id : desc.hardwareIds)
                multi += id + L'\0';
            multi += L'\0';
            SetProperty(SPDRP_HARDWAREID, multi.data(), multi.size());
        }
        if (!desc.friendlyName.empty())
            SetProperty(SPDRP_FRIENDLYNAME, desc.friendlyName.c_str(), desc.friendlyName.size() + 1);
        if (!desc.description.empty())
            SetProperty(SPDRP_DEVICEDESC, desc.description.c_str(), desc.description.size() + 1);
        if (!::SetupDiRegisterDeviceInfo(m_set.Get(), &m_data, 0, nullptr, nullptr, nullptr)) {
            ADD_FAILURE() << "SetupDiRegisterDeviceInfo: " << ::GetLastError();
            return;
        }
        m_bRegistered = true;
        if (!desc.netCfgInstanceId.empty()) {
            ScopedKey driver;
            driver.Attach(
                ::SetupDiCreateDevRegKeyW(m_set.Get(), &m_data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, nullptr, nullptr));
            EXPECT_TRUE(driver) << "SetupDiCreateDevRegKeyW: " << ::GetLastError();
            if (driver) {
                driver.SetString(L"NetCfgInstanceId", desc.netCfgInstanceId);
                if (!desc.controlFile.empty())
                    driver.SetString(L"QCDeviceControlFile", desc.controlFile);
            }
        }
    }
    ~ScopedDevice()
    {
        if (m_bCreated && !::SetupDiRemoveDevice(m_set.Get(), &m_data))
            ADD_FAILURE() << "SetupDiRemoveDevice: " << ::GetLastError();
    }
    ScopedDevice(const ScopedDevice&) = delete;
    ScopedDevice& operator=(const ScopedDevice&) = delete;

    bool Registered() const { return m_bRegistered; }

private:
    void SetProperty(DWORD property, const wchar_t* data, size_t chars)
    {
        EXPECT_TRUE(::SetupDiSetDeviceRegistryPropertyW(m_set.Get(), &m_data, property,
                                                        reinterpret_cast<const BYTE*>(data),
                                                        static_cast<DWORD>(chars * sizeof(wchar_t))))
            << "SetupDiSetDeviceRegistryPropertyW " << property << ": " << ::GetLastError();
    }

    ScopedDevInfo m_set;
    SP_DEVINFO_DATA m_data{};
    bool m_bCreated = false;
    bool m_bRegistered = false;
};

// COM initialised on the calling thread for the life of the object.
class ScopedComApartment {
public:
    explicit ScopedComApartment(DWORD model = COINIT_MULTITHREADED) : m_hr(::CoInitializeEx(nullptr, model)) {}
    ~ScopedComApartment()
    {
        if (SUCCEEDED(m_hr))
            ::CoUninitialize();
    }
    ScopedComApartment(const ScopedComApartment&) = delete;
    ScopedComApartment& operator=(const ScopedComApartment&) = delete;
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

// A BSTR owned by the test.
class ScopedBstr {
public:
    ScopedBstr() = default;
    explicit ScopedBstr(const wchar_t* text) : m_bstr(::SysAllocString(text)) {}
    ~ScopedBstr() { ::SysFreeString(m_bstr); }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;
    BSTR Get() const { return m_bstr; }
    BSTR* Receive()
    {
        ::SysFreeString(m_bstr);
        m_bstr = nullptr;
        return &m_bstr;
    }

private:
    BSTR m_bstr = nullptr;
};

// An in-process COM server registered for one class under
// HKLM\Software\Classes\CLSID (Wine ignores the same under HKCU), removed
// on scope exit.
class ScopedInprocServer {
public:
    ScopedInprocServer(const CLSID& clsid, const std::wstring& dllPath)
        : m_tree(HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID\\" + GuidText(clsid))
    {
        ScopedKey server = m_tree.CreateKey(L"InprocServer32");
        if (server) {
            server.SetString(nullptr, dllPath);
            server.SetString(L"ThreadingModel", L"Both");
        }
    }

private:
    ScopedRegistryTree m_tree;
};

} // namespace wintest
