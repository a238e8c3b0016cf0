// Owners of the Win32 device sets and registry keys that the emulator and
// its tests open in the device database of Windows itself.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

namespace emudev {

constexpr DWORD kMaxDeviceId = 200; // MAX_DEVICE_ID_LEN of cfgmgr32.h

class CDeviceSet {
public:
    explicit CDeviceSet(HDEVINFO set) : m_hSet(set) {}
    ~CDeviceSet()
    {
        if (m_hSet != INVALID_HANDLE_VALUE)
            ::SetupDiDestroyDeviceInfoList(m_hSet);
    }
    CDeviceSet(const CDeviceSet&) = delete;
    CDeviceSet& operator=(const CDeviceSet&) = delete;
    HDEVINFO Get() const { return m_hSet; }
    explicit operator bool() const { return m_hSet != INVALID_HANDLE_VALUE; }

private:
    HDEVINFO m_hSet;
};

class CRegKey {
public:
    explicit CRegKey(HKEY key = nullptr) : m_hKey(key == INVALID_HANDLE_VALUE ? nullptr : key) {}
    ~CRegKey()
    {
        if (m_hKey)
            ::RegCloseKey(m_hKey);
    }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    HKEY Get() const { return m_hKey; }
    HKEY* Out() { return &m_hKey; }
    explicit operator bool() const { return m_hKey != nullptr; }

private:
    HKEY m_hKey;
};

} // namespace emudev
