// The multi-device manager.
//
// Lock rule. m_mutex guards the manager's own state (the four texts, kind,
// port, device list pointer, subscriber list) and the local device file. It
// is a leaf lock towards everything outside the manager: while it is held the
// manager calls nothing that can take another lock of the system or of the
// host - not the device manager (SwitchToDevice, QueryDeviceKind), not the
// subscribers, not the notify service. Only the local device file, the
// catalogue (file reads), the device list (whose own lock is a leaf) and the
// setting/log services are reached under it.
//
// Why: the device manager raises notice 12 while it holds its init,
// device-list and init-callback mutexes, so that path takes m_mutex after
// them; SetCurrentDevice starts on a host thread and ends in SwitchToDevice,
// which takes the init and device-list mutexes. Were m_mutex held across that
// call, the two paths would take the same mutexes in opposite orders and could
// wait on each other for ever. With m_mutex a leaf no thread ever waits for a
// device-manager mutex while holding it, so no cycle can form.
//
// Decisions (ChooseCurrentDevice, SetCurrentDevice) are still made under
// m_mutex, one at a time, and numbered; ApplyCurrentDevice then works on a
// copy of the chosen device taken under the lock, and writes the setting and
// the file only while its decision is the latest. The device list itself is
// copied when notice 12 brings it (the device manager holds it then), and
// every later walk uses the copy: the device manager refills its list under
// its own mutexes, which a host thread here does not hold.
#include "MultiDeviceMgrImpl.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "DeviceMgrImpl.h"
#include "HostServices.h"
#include "LocalDeviceFile.h"
#include "MultiDeviceInfo.h"
#include "Platform/TextConv.h"
#include "ProductCatalog.h"
#include "Settings.h"

namespace {

const wchar_t* const kSettingSection = L"system";
const wchar_t* const kSettingDeviceName = L"devicename";
constexpr int kSettingCapacity = 260;

// The last device name read from the system setting, for every manager of
// the process: a missing setting answers the last value read.
std::mutex g_settingMutex;
std::string g_strLastDeviceNameSetting;

std::string ReadRunInfo(const wchar_t* key)
{
    return ToNarrow(ReadCustomize(key), platform::kCodePageAnsi);
}

std::wstring ToWide(const std::string& text)
{
    const int needed = platform::MultiByteToWide(platform::kCodePageAnsi, text.c_str(), -1, nullptr, 0);
    if (needed <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    if (platform::MultiByteToWide(platform::kCodePageAnsi, text.c_str(), -1, &wide[0], needed) == 0)
        return std::wstring();
    wide.resize(static_cast<size_t>(needed - 1));
    return wide;
}

} // namespace

CTextBuffer::CTextBuffer()
{
    m_lstTexts.emplace_back(new char[1]());
    m_pszCurrent = m_lstTexts.back().get();
}

void CTextBuffer::Assign(const std::string& text)
{
    const char* value = text.c_str(); // up to the first zero, as a C string
    if (std::strcmp(m_pszCurrent, value) == 0)
        return;
    for (const std::unique_ptr<char[]>& held : m_lstTexts) {
        if (std::strcmp(held.get(), value) == 0) {
            m_pszCurrent = held.get();
            return;
        }
    }
    const size_t size = std::strlen(value) + 1;
    m_lstTexts.emplace_back(new char[size]);
    std::memcpy(m_lstTexts.back().get(), value, size);
    m_pszCurrent = m_lstTexts.back().get();
}

CMultiDeviceMgrImpl::CMultiDeviceMgrImpl(CDeviceMgrImpl* deviceMgr) : m_pDeviceMgr(deviceMgr)
{
    m_mutex.Init();
    m_pszOperatorName.Assign(ReadRunInfo(L"operator"));
    m_pszSubName.Assign(ReadRunInfo(L"sub"));
    m_pMultiDeviceInfo = std::make_unique<CMultiDeviceInfo>(this);
    if (!m_pDeviceMgr)
        throw std::invalid_argument("CMultiDeviceMgrImpl needs the device manager");
}

CMultiDeviceMgrImpl::~CMultiDeviceMgrImpl()
{
    m_bExiting = true;
    // Once these return the device manager calls this object no more: it
    // changes its subscriber lists under the mutexes its fan-outs hold.
    m_pDeviceMgr->UnRegisterInitCallback(static_cast<IDeviceInitializeEvent*>(this));
    m_pDeviceMgr->UnRegisterDeviceCallback(static_cast<IDeviceMgrEvent*>(this));
    m_pDeviceMgr->Release();
    try {
        m_pMultiDeviceInfo.reset();
    } catch (...) {
        Log(1, __LINE__, "Delete multideviceinfo pointer exception!");
    }
    JMutexAutoLock lock(m_mutex);
    m_listCallbacks.clear();
}

void CMultiDeviceMgrImpl::Log(int level, int line, const std::string& message)
{
    LogMessage(m_pHost.load(), level, kLogFileMultiDeviceMgr, line, message);
}

void CMultiDeviceMgrImpl::Init()
{
    m_pDeviceMgr->RegisterInitCallback(static_cast<IDeviceInitializeEvent*>(this));
    m_pDeviceMgr->RegisterDeviceCallback(static_cast<IDeviceMgrEvent*>(this));
}

std::string CMultiDeviceMgrImpl::ReadDeviceNameSetting()
{
    HostServiceRef<ISystemSettingService> setting =
        QueryHostService<ISystemSettingService>(m_pHost.load(), kSystemSettingServiceId, kSystemSettingServiceNumber);
    if (!setting)
        return std::string();
    wchar_t value[kSettingCapacity] = {};
    int length = setting->GetValue(kSettingSection, kSettingDeviceName, value, kSettingCapacity, 1);
    if (length <= 0)
        length = setting->GetValue(kSettingSection, kSettingDeviceName, value, kSettingCapacity, 0);
    value[kSettingCapacity - 1] = L'\0';
    std::lock_guard<std::mutex> lock(g_settingMutex);
    if (length > 0)
        g_strLastDeviceNameSetting = ToNarrow(value, platform::kCodePageAnsi);
    return g_strLastDeviceNameSetting;
}

bool CMultiDeviceMgrImpl::WriteDeviceNameSetting(const std::string& deviceName)
{
    HostServiceRef<ISystemSettingService> setting =
        QueryHostService<ISystemSettingService>(m_pHost.load(), kSystemSettingServiceId, kSystemSettingServiceNumber);
    if (!setting)
        return false;
    const std::wstring wide = ToWide(deviceName);
    return setting->SetValue(kSettingSection, kSettingDeviceName, wide.c_str(), 1);
}

void CMultiDeviceMgrImpl::NotifyChoiceNeeded()
{
    try {
        HostServiceRef<INotifyService> notify =
            QueryHostService<INotifyService>(m_pHost.load(), kNotifyServiceId, kNotifyServiceNumber);
        if (notify)
            notify->Notify(kNotifyTargetId, kNotifyChoiceNeeded, 0, 0);
    } catch (...) {
        // A failing notify service counts as a missing one.
    }
}

void CMultiDeviceMgrImpl::NotifyRefused()
{
    IPluginHost* host = m_pHost.load();
    if (!host)
        return;
    IBaseInterface* base = nullptr;
    if (!host->QueryPluginInterface(kNotifyServiceId, kNotifyServiceNumber, &base)) {
        Log(2, __LINE__, "Not found NotifyServicePlugin");
        return;
    }
    INotifyService* service = base ? dynamic_cast<INotifyService*>(base) : nullptr;
    if (!service && base)
        base->Release();
    HostServiceRef<INotifyService> notify(service);
    if (!notify) {
        Log(2, __LINE__, "Not found NotifyServicePlugin");
        return;
    }
    notify->Notify(kNotifyTargetId, kNotifyDeviceRefused, 0, 0);
}

void CMultiDeviceMgrImpl::ReloadOperatorAndSub()
{
    const std::string operatorName = ReadRunInfo(L"operator");
    const std::string subName = ReadRunInfo(L"sub");
    JMutexAutoLock lock(m_mutex);
    m_pszOperatorName.Assign(operatorName);
    m_pszSubName.Assign(subName);
}

void CMultiDeviceMgrImpl::CopyDeviceList(IDeviceInfo* deviceInfo)
{
    JMutexAutoLock lock(m_mutex);
    m_pDeviceInfo = deviceInfo;
    m_deviceList.Clear();
    if (deviceInfo->MoveFirst()) {
        do {
            const char* id = deviceInfo->GetDeviceId();
            m_deviceList.AddDevice(id ? id : "", deviceInfo->GetPort(), 0);
        } while (deviceInfo->MoveNext());
    }
}

bool CMultiDeviceMgrImpl::ChooseCurrentDevice(IDeviceInfo* deviceInfo)
{
    if (!deviceInfo)
        return false;
    JMutexAutoLock lock(m_mutex);
    const int count = deviceInfo->GetCount();
    if (count <= 0)
        return false;
    if (count == 1) {
        deviceInfo->MoveFirst();
        const char* raw = deviceInfo->GetDeviceId();
        const std::string deviceName = raw ? raw : "";
        const int port = deviceInfo->GetPort();
        lock.Release(); // the device manager is asked below: never under m_mutex
        const int kind = m_pDeviceMgr->QueryDeviceKind(deviceName.c_str());
        ReloadOperatorAndSub();
        JMutexAutoLock relock(m_mutex);
        m_pszDeviceName.Assign(deviceName);
        m_nDeviceKind = kind;
        m_iDevicePort = port;
        ++m_nChoice;
        return true;
    }
    if (CMultiDevInfoMgr::IsDeviceChoiceNeeded(deviceInfo)) {
        lock.Release(); // the notify service is called without m_mutex
        NotifyChoiceNeeded();
        return false;
    }
    m_pszDeviceName.Assign(CMultiDevInfoMgr::ReadCurrentDeviceName());
    m_iDevicePort = CMultiDevInfoMgr::ReadCurrentDevicePort();
    ++m_nChoice;
    return true;
}

std::vector<IMultiDeviceEvent*> CMultiDeviceMgrImpl::Subscribers()
{
    JMutexAutoLock lock(m_mutex);
    return std::vector<IMultiDeviceEvent*>(m_listCallbacks.begin(), m_listCallbacks.end());
}

bool CMultiDeviceMgrImpl::AskSubscribers()
{
    bool refused = false;
    for (int pass = 0; pass < 2; ++pass) {
        bool askAgain = false;
        for (IMultiDeviceEvent* callback : Subscribers()) {
            if (!callback)
                continue;
            const int answer = callback->OnMultiDeviceEvent(kMultiEventBeforeApply, m_pMultiDeviceInfo.get());
            if (answer == kMultiAnswerAskAgain) {
                askAgain = true;
                break;
            }
            if (answer == kMultiAnswerRefuse)
                refused = true;
        }
        if (!askAgain)
            break;
    }
    return !refused;
}

void CMultiDeviceMgrImpl::ApplyCurrentDevice()
{
    if (m_bDeviceListReady && !AskSubscribers()) {
        NotifyRefused();
        return;
    }
    m_bWaitInitDone = true;
    ST_Choice choice;
    {
        JMutexAutoLock lock(m_mutex);
        choice.strDeviceName = m_pszDeviceName.Str();
        choice.iPort = m_iDevicePort;
        choice.nChoice = m_nChoice;
    }
    // The setting is written before the switch: the initialisation that the
    // switch starts ends in notice 16, which reloads the name from it. The
    // setting and the file are written only while no later decision exists:
    // when a device list and a user's choice are applied at the same time,
    // they end up describing the later decision.
    const bool generic = GetProductName(choice.strDeviceName) == kGenericProductName;
    {
        JMutexAutoLock lock(m_mutex);
        if (!generic && choice.nChoice == m_nChoice)
            WriteDeviceNameSetting(choice.strDeviceName);
    }
    m_pDeviceMgr->SwitchToDevice(choice.iPort);
    Log(2, __LINE__, "--->CMultiDevInfoMgr::SaveLocalDeviceInfo(m_pDeviceInfo, m_pszDeviceName, m_iDevicePort);!");
    JMutexAutoLock lock(m_mutex);
    if (choice.nChoice == m_nChoice)
        CMultiDevInfoMgr::SaveLocalDeviceInfo(m_pDeviceInfo ? &m_deviceList : nullptr, choice.strDeviceName,
                                              choice.iPort);
}

void CMultiDeviceMgrImpl::SendChangedDeviceNotify()
{
    try {
        for (IMultiDeviceEvent* callback : Subscribers())
            if (callback)
                callback->OnMultiDeviceEvent(kMultiEventChanged, m_pMultiDeviceInfo.get());
    } catch (...) {
        Log(2, __LINE__, "SendChangedDeviceNotify Exception!");
    }
}

bool CMultiDeviceMgrImpl::OnDeviceInitializeEvent(int enNotify, intptr_t data)
{
    try {
        if (enNotify == NOTIFY_DEVICE_LIST) {
            IDeviceInfo* deviceInfo = reinterpret_cast<IDeviceInfo*>(data);
            if (!deviceInfo)
                return false;
            CopyDeviceList(deviceInfo);
            if (ChooseCurrentDevice(&m_deviceList))
                ApplyCurrentDevice();
            m_bDeviceListReady = true;
        } else if (enNotify == NOTIFY_PHASE_END) {
            const std::string deviceName = ReadDeviceNameSetting();
            const std::string display = ToUpper(GetProductName(deviceName));
            const int kind = m_pDeviceMgr->QueryDeviceKind(deviceName.c_str());
            JMutexAutoLock lock(m_mutex);
            m_pszDeviceName.Assign(deviceName);
            m_pszDisplayName.Assign(display);
            m_nDeviceKind = kind;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool CMultiDeviceMgrImpl::OnDeviceMgrEvent(int code, void*)
{
    try {
        if (code == EVT_INIT_COMPLETE && m_bWaitInitDone.exchange(false)) {
            bool hasDevice;
            {
                JMutexAutoLock lock(m_mutex);
                hasDevice = !m_pszDeviceName.Empty();
            }
            if (hasDevice)
                SendChangedDeviceNotify();
        }
        return true;
    } catch (...) {
        return false;
    }
}

void CMultiDeviceMgrImpl::SetCurrentDevice(const char* deviceName, const char* operatorName, int port)
{
    if (!deviceName || !*deviceName || port == 0)
        return;
    const std::string name(deviceName);
    {
        JMutexAutoLock lock(m_mutex);
        CMultiDevInfoMgr::MarkCurrentDevice(name, port);
        WriteDeviceNameSetting(name);
        if (name == m_pszDeviceName.Str() && operatorName && m_pszOperatorName.Str() == operatorName &&
            port == m_iDevicePort)
            return;
        if (!operatorName)
            return;
    }
    // The device manager is asked, and switched, without m_mutex (lock rule above).
    const int kind = m_pDeviceMgr->QueryDeviceKind(name.c_str());
    {
        JMutexAutoLock lock(m_mutex);
        m_pszDeviceName.Assign(name);
        m_nDeviceKind = kind;
        m_iDevicePort = port;
        ++m_nChoice;
    }
    ApplyCurrentDevice();
}

const char* CMultiDeviceMgrImpl::GetDeviceName()
{
    std::string deviceName;
    {
        JMutexAutoLock lock(m_mutex);
        deviceName = m_pszDeviceName.Str();
    }
    if (deviceName.empty()) {
        deviceName = ReadDeviceNameSetting();
        const int kind = m_pDeviceMgr->QueryDeviceKind(deviceName.c_str());
        JMutexAutoLock lock(m_mutex);
        m_nDeviceKind = kind;
        m_pszDeviceName.Assign(deviceName);
    }
    const std::string display = ToUpper(GetProductName(deviceName));
    JMutexAutoLock lock(m_mutex);
    m_pszDisplayName.Assign(display);
    return m_pszDisplayName.Get();
}

const char* CMultiDeviceMgrImpl::GetOperatorName()
{
    JMutexAutoLock lock(m_mutex);
    if (m_pszOperatorName.Empty())
        m_pszOperatorName.Assign(ReadRunInfo(L"operator"));
    return m_pszOperatorName.Get();
}

const char* CMultiDeviceMgrImpl::GetSubName()
{
    JMutexAutoLock lock(m_mutex);
    if (m_pszSubName.Empty())
        m_pszSubName.Assign(ReadRunInfo(L"sub"));
    return m_pszSubName.Get();
}

int CMultiDeviceMgrImpl::GetDeviceKind()
{
    JMutexAutoLock lock(m_mutex);
    return m_nDeviceKind;
}

void CMultiDeviceMgrImpl::RegisterMultiDeviceCallback(IMultiDeviceEvent* callback)
{
    if (!callback || m_bExiting)
        return;
    JMutexAutoLock lock(m_mutex);
    if (std::find(m_listCallbacks.begin(), m_listCallbacks.end(), callback) == m_listCallbacks.end())
        m_listCallbacks.push_back(callback);
}

void CMultiDeviceMgrImpl::UnRegisterMultiDeviceCallback(IMultiDeviceEvent* callback)
{
    JMutexAutoLock lock(m_mutex);
    auto it = std::find(m_listCallbacks.begin(), m_listCallbacks.end(), callback);
    if (it != m_listCallbacks.end())
        m_listCallbacks.erase(it);
}
