// What a WWAN modem needs on real Win32 besides its devices: its control
// device, served by the emulator's driver, answering the driver kind query
// with "WWAN", and its interface in the Mobile Broadband service double,
// registered as the in-process server of the service's classes, whose PIN
// requests the modem's own SIM card answers. All of it is marked with the
// process's tag and removed on unplug, at stop and, at start, for runs
// that are gone.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "EmuControlDevice.h"
#include "MbnServiceDouble.h"

namespace emudev {

class CEmuDetectDev;

class CWin32WwanServices {
public:
    CWin32WwanServices(CEmuDetectDev& owner, std::wstring ownerTag);
    ~CWin32WwanServices();
    CWin32WwanServices(const CWin32WwanServices&) = delete;
    CWin32WwanServices& operator=(const CWin32WwanServices&) = delete;

    // The control device NAME (\\.\NAME) and the interface of the port's
    // modem; a failure is reported on the error stream and the modem then
    // is no WWAN modem to the plug-in.
    void AddModem(int port, const std::wstring& controlName, const std::wstring& interfaceId);
    void RemoveModem(int port);

    // The prefix of the control devices' service names.
    static const wchar_t* ServicePrefix();

private:
    struct Entry {
        std::unique_ptr<emuwwan::CEmuControlDevice> pControl;
        std::wstring strInterfaceId;
    };

    bool LoadDouble();
    void RegisterClasses();
    void UnregisterClasses(bool staleToo);
    void RemoveStaleServices();
    static BOOL Answer(void* context, const MbnDoublePinRequest* request, HRESULT* status, ULONG* attemptsRemaining);

    CEmuDetectDev& m_owner;
    const std::wstring m_strOwner;
    std::wstring m_strDirectory; // of this module, with its final backslash
    std::mutex m_mutex;
    std::map<int, Entry> m_lstModems;
    HMODULE m_hDouble = nullptr;
    bool m_bRegistered = false;
};

} // namespace emudev
