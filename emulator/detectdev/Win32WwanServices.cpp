#include "Win32WwanServices.h"

#include <cstdio>
#include <vector>

#include "EmuDetectDev.h"
#include "MbnApi.h"
#include "ModemIds.h"
#include "SimCardMbn.h"
#include "Win32Handles.h"
#include "Win32Owner.h"

namespace emudev {
namespace {

const wchar_t kServicePrefix[] = L"DmpEmuWwan_";
const wchar_t kDoubleFile[] = L"MbnServiceDouble.dll";
const wchar_t kClassRoot[] = L"Software\\Classes\\CLSID\\";
// The value on a class key that names the run that registered it.
const wchar_t kOwnerValue[] = L"DmpSimOwner";
// The driver kind a WWAN modem's driver answers, with its terminating zero.
const char kWwanAnswer[] = "WWAN";

std::wstring ClassKey(const CLSID& clsid)
{
    wchar_t text[40] = {};
    ::StringFromGUID2(clsid, text, 40);
    return kClassRoot + std::wstring(text);
}

std::wstring ReadText(HKEY key, const wchar_t* name)
{
    wchar_t buffer[512] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return std::wstring();
    return buffer;
}

bool WriteText(HKEY key, const wchar_t* name, const std::wstring& value)
{
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::wstring ModuleDirectory()
{
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ModuleDirectory), &self);
    const std::wstring driver = emuwwan::DriverPathBeside(self);
    const size_t slash = driver.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : driver.substr(0, slash + 1);
}

PinOp OpOf(int operation)
{
    switch (operation) {
    case MBN_DOUBLE_CHANGE:
        return PinOp::Change;
    case MBN_DOUBLE_UNBLOCK:
        return PinOp::Unblock;
    case MBN_DOUBLE_ENABLE:
        return PinOp::Enable;
    case MBN_DOUBLE_DISABLE:
        return PinOp::Disable;
    default:
        return PinOp::Verify;
    }
}

template <class Fn>
Fn ExportOf(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

void Report(const char* what, const std::wstring& name, DWORD error)
{
    fprintf(stderr, "DetectDev: %s failed for %ls (error %lu): the modem is no WWAN modem to the plug-in\n", what,
            name.c_str(), static_cast<unsigned long>(error));
}

} // namespace

const wchar_t* CWin32WwanServices::ServicePrefix()
{
    return kServicePrefix;
}

CWin32WwanServices::CWin32WwanServices(CEmuDetectDev& owner, std::wstring ownerTag)
    : m_owner(owner), m_strOwner(std::move(ownerTag)), m_strDirectory(ModuleDirectory())
{
    RemoveStaleServices();
    UnregisterClasses(true);
}

CWin32WwanServices::~CWin32WwanServices()
{
    std::map<int, Entry> modems;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        modems.swap(m_lstModems);
    }
    if (m_hDouble) {
        ExportOf<MbnDoubleSetPinAnswerFn>(m_hDouble, "MbnDouble_SetPinAnswer")(nullptr, nullptr);
        for (const auto& modem : modems)
            ExportOf<MbnDoubleIdFn>(m_hDouble, "MbnDouble_RemoveInterface")(modem.second.strInterfaceId.c_str());
    }
    modems.clear(); // stops and deletes the control devices
    UnregisterClasses(false);
    if (m_hDouble) {
        // The service's thread ends before the module can go; COM keeps its
        // own reference to the module while the plug-in holds objects.
        ExportOf<MbnDoubleResetFn>(m_hDouble, "MbnDouble_Shutdown")();
        ::FreeLibrary(m_hDouble);
    }
}

void CWin32WwanServices::AddModem(int port, const std::wstring& controlName, const std::wstring& interfaceId)
{
    wchar_t suffix[16];
    swprintf(suffix, 16, L"_%04X", static_cast<unsigned int>(port) & 0xFFFFu);
    emuwwan::ControlDeviceSettings settings;
    settings.strService = kServicePrefix + m_strOwner + suffix;
    settings.strControlName = controlName;
    settings.strAnswer.assign(kWwanAnswer, sizeof(kWwanAnswer)); // with its zero
    DWORD error = 0;
    Entry entry;
    entry.pControl = emuwwan::CEmuControlDevice::Start(m_strDirectory + L"EmuWwanDriver.sys", settings, &error);
    if (!entry.pControl) {
        Report("starting the control device", settings.strService, error);
        return;
    }
    entry.strInterfaceId = interfaceId;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!LoadDouble())
        return;
    RegisterClasses();
    ExportOf<MbnDoubleIdFn>(m_hDouble, "MbnDouble_AddInterface")(interfaceId.c_str());
    m_lstModems[port] = std::move(entry);
}

void CWin32WwanServices::RemoveModem(int port)
{
    Entry entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_lstModems.find(port);
        if (it == m_lstModems.end())
            return;
        entry = std::move(it->second);
        m_lstModems.erase(it);
    }
    // The removal reaches the plug-in's sinks before the control device goes.
    ExportOf<MbnDoubleIdFn>(m_hDouble, "MbnDouble_RemoveInterface")(entry.strInterfaceId.c_str());
}

bool CWin32WwanServices::LoadDouble()
{
    if (m_hDouble)
        return true;
    const std::wstring path = m_strDirectory + kDoubleFile;
    m_hDouble = ::LoadLibraryW(path.c_str());
    if (!m_hDouble) {
        Report("loading the Mobile Broadband service", path, ::GetLastError());
        return false;
    }
    ExportOf<MbnDoubleResetFn>(m_hDouble, "MbnDouble_Reset")();
    ExportOf<MbnDoubleSetPinAnswerFn>(m_hDouble, "MbnDouble_SetPinAnswer")(&CWin32WwanServices::Answer, this);
    return true;
}

void CWin32WwanServices::RegisterClasses()
{
    if (m_bRegistered)
        return;
    const std::wstring path = m_strDirectory + kDoubleFile;
    for (const CLSID* clsid : {&CLSID_MbnInterfaceManager, &CLSID_MbnConnectionManager}) {
        CRegKey key;
        const std::wstring server = ClassKey(*clsid) + L"\\InprocServer32";
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, server.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Out(),
                              nullptr) != ERROR_SUCCESS ||
            !WriteText(key.Get(), nullptr, path) || !WriteText(key.Get(), L"ThreadingModel", L"Both")) {
            Report("registering the Mobile Broadband service", server, ::GetLastError());
            continue;
        }
        CRegKey classKey;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, ClassKey(*clsid).c_str(), 0, KEY_SET_VALUE, classKey.Out()) ==
            ERROR_SUCCESS)
            WriteText(classKey.Get(), kOwnerValue, m_strOwner);
    }
    m_bRegistered = true;
}

// Removes the class registrations this run made and, with staleToo, those
// of runs that are gone; a registration without the mark (a test's, the
// real service's) stays.
void CWin32WwanServices::UnregisterClasses(bool staleToo)
{
    for (const CLSID* clsid : {&CLSID_MbnInterfaceManager, &CLSID_MbnConnectionManager}) {
        const std::wstring path = ClassKey(*clsid);
        std::wstring tag;
        {
            CRegKey key;
            if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
                continue;
            tag = ReadText(key.Get(), kOwnerValue);
        }
        if (tag.empty())
            continue;
        if (tag == m_strOwner || (staleToo && !OwnerAlive(tag))) {
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
            ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
        }
    }
}

void CWin32WwanServices::RemoveStaleServices()
{
    const size_t prefix = wcslen(kServicePrefix);
    for (const std::wstring& name : emuwwan::ListControlServices(kServicePrefix)) {
        if (name.size() >= prefix + kOwnerTagChars && OwnedOrStale(name.substr(prefix, kOwnerTagChars), m_strOwner))
            emuwwan::RemoveControlService(name);
    }
}

// On the service's thread: the modem whose interface it is answers from
// its own SIM card, as it does over AT commands.
BOOL CWin32WwanServices::Answer(void* context, const MbnDoublePinRequest* request, HRESULT* status,
                                ULONG* attemptsRemaining)
{
    auto* self = static_cast<CWin32WwanServices*>(context);
    int port = 0;
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        for (const auto& modem : self->m_lstModems) {
            if (modem.second.strInterfaceId == request->interfaceId)
                port = modem.first;
        }
    }
    *status = E_FAIL;
    *attemptsRemaining = 0;
    const int kind = KindOfMbnPinType(request->pinType);
    if (port == 0 || kind < 0)
        return TRUE;
    bool found = false;
    const CodeResult result = self->m_owner.PinOperation(
        port, OpOf(request->operation), kind, NarrowAscii(request->code), NarrowAscii(request->newCode), found);
    if (found) {
        *status = MbnStatusOf(result);
        *attemptsRemaining = static_cast<ULONG>(result.nAttemptsLeft);
    }
    return TRUE;
}

} // namespace emudev
