// The Mobile Broadband path of the PIN operations: whether it is taken
// (Windows 7 or later and a WWAN driver), and the PIN object, created on
// first use, with the modem's adapter selected in it before each operation.
#include "DeviceMgrImpl.h"

#include <memory>
#include <new>
#include <string>

#include "DeviceLookup.h"
#include "MbnPin.h"
#include "Platform/OsVersion.h"

bool CDeviceMgrImpl::IsWin7OrLater()
{
    platform::OsVersionInfo info;
    if (!platform::QueryOsVersion(&info, true) && !platform::QueryOsVersion(&info, false))
        return false;
    if (info.dwPlatformId != platform::kPlatformWin32Nt)
        return false;
    return info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion >= 1);
}

bool CDeviceMgrImpl::UseMbnPath()
{
    // IsWwanDevice walks the device sets: never asked on older systems.
    return IsWin7OrLater() && IsWwanDevice();
}

CMbnPin* CDeviceMgrImpl::SelectMbnPin()
{
    MbnPinSelectDevice();
    JMutexAutoLock lock(m_mbnMutex);
    // Once destruction has begun the object may be handed to its worker at
    // any moment after the operations under way have left.
    return m_bExiting.load() ? nullptr : m_pMbnPin;
}

void CDeviceMgrImpl::MbnPinSelectDevice()
{
    Log(4, __LINE__, "MbnPinSelectDevice Enter!");
    // One PIN object, however many PIN operations arrive at once.
    JMutexAutoLock lock(m_mbnMutex);
    if (m_bExiting.load()) {
        // The destructor takes the object out under this mutex: none is made
        // (or selected) once it has begun.
        Log(4, __LINE__, "MbnPinSelectDevice Leave!");
        return;
    }
    if (!m_pMbnPin) {
        std::unique_ptr<CMbnPin> pin(new (std::nothrow) CMbnPin());
        if (!pin) {
            Log(2, __LINE__, "NON_MEMORY");
            return;
        }
        m_pMbnPin = pin.release(); // kept until the device manager's destruction stops its worker
        m_pMbnPin->StartWorker();
    }
    const std::wstring name = GetModemAdapterName();
    if (!name.empty()) {
        if (m_pMbnPin->SelectDevice(name.c_str()))
            Log(4, __LINE__, "SelectDevice Success!");
        else
            Log(4, __LINE__, "SelectDevice Fault!");
    }
    Log(4, __LINE__, "MbnPinSelectDevice Leave!");
}
