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
// Decisions (ChooseCurrentDevice, SetCurrentDevice) are made under m_mutex.
// ApplyCurrentDevice works on a copy of the chosen device; once the
// subscribers agree it takes a number under m_mutex, and writes the setting
// and the file only while that number is the latest, so what is recorded is
// the device of the last switch. A device list's apply runs wholly under the
// device manager's mutexes, so a user's switch cannot come between its switch
// and its writes; a user's apply that has already been agreed to, however,
// may be waiting for those mutexes to switch after it: the list's apply then
// leaves the switch to the user's choice. The device list itself is copied
// when notice 12 brings it (the device manager holds it then), and every
// later walk uses the copy: the device manager refills its list under its own
// mutexes, which a host thread here does not hold.
#include "MultiDeviceMgrImpl.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "DeviceMgrImpl.h"
#include "HostServices.h"
#include "MultiDevInfoMgr.h"
#include "MultiDeviceInfo.h"
#include "Platform/TextConv.h"
#include "ProductCatalog.h"
#include "Settings.h"

namespace {

const wchar_t* const kSettingSection = dmp::kSettingSectionSystem;
const wchar_t* const kSettingDeviceName = dmp::kSettingKeyDeviceName;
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
    // Owned before it is stored: a list that cannot grow frees it.
    std::unique_ptr<char[]> empty(new char[1]());
    m_lstTexts.push_back(std::move(empty));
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
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), value, size);
    m_lstTexts.push_back(std::move(copy));
    m_pszCurrent = m_lstTexts.back().get();
}

CMultiDeviceMgrImpl::CMultiDeviceMgrImpl(CDeviceMgrImpl* deviceMgr)
    : m_pDeviceMgr(deviceMgr), m_pDeviceList(std::make_unique<CDeviceInfo>())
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

void CMultiDeviceMgrImpl::Log(int level, int line, const char* message) noexcept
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
    HostServiceRef<INotifyService> notify;
    try {
        notify = QueryHostService<INotifyService>(m_pHost.load(), kNotifyServiceId, kNotifyServiceNumber);
    } catch (...) {
        // A lookup that fails counts as a missing service.
    }
    // An exception of Notify itself goes to the caller.
    if (notify)
        notify->Notify(kNotifyTargetId, kNotifyChoiceNeeded, 0, 0);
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
    JMutexAutoLock lock(m_mutex);
    m_pszOperatorName.Clear();
    m_pszSubName.Clear();
    m_pszOperatorName.Assign(ReadRunInfo(L"operator"));
    m_pszSubName.Assign(ReadRunInfo(L"sub"));
}

void CMultiDeviceMgrImpl::AssignChoice(const ST_Choice& choice)
{
    m_pszDeviceName.Assign(choice.strDeviceName);
    m_nDeviceKind = choice.nKind;
    m_iDevicePort = choice.iPort;
}

bool CMultiDeviceMgrImpl::CopyDeviceList(IDeviceInfo* deviceInfo)
{
    // Built aside: a copy that cannot be completed (no memory) must not
    // replace a whole one, or a later save would drop devices from the file.
    std::unique_ptr<CDeviceInfo> copy;
    try {
        copy = std::make_unique<CDeviceInfo>();
        if (deviceInfo->MoveFirst()) {
            do {
                const char* id = deviceInfo->GetDeviceId();
                copy->AddDevice(id ? id : "", deviceInfo->GetPort(), 0);
            } while (deviceInfo->MoveNext());
        }
    } catch (...) {
        Log(2, __LINE__, "CopyDeviceList exception!");
        return false;
    }
    JMutexAutoLock lock(m_mutex);
    m_pDeviceInfo = deviceInfo;
    m_pDeviceList.swap(copy);
    return true;
}

bool CMultiDeviceMgrImpl::ChooseCurrentDevice(IDeviceInfo* deviceInfo, ST_Choice& choice)
{
    if (!deviceInfo)
        return false;
    // The list is this manager's own copy, guarded by m_mutex. Each field is
    // set as soon as its value is known, so that what was set before an
    // exception stays set.
    JMutexAutoLock lock(m_mutex);
    const int count = deviceInfo->GetCount();
    if (count <= 0)
        return false;
    if (count == 1) {
        deviceInfo->MoveFirst();
        const char* raw = deviceInfo->GetDeviceId();
        choice.strDeviceName = raw ? raw : "";
        m_pszDeviceName.Assign(choice.strDeviceName);
        ReloadOperatorAndSub();
        lock.Release(); // the device manager is asked: never under m_mutex
        choice.nKind = m_pDeviceMgr->QueryDeviceKind(choice.strDeviceName.c_str());
        JMutexAutoLock relock(m_mutex);
        m_nDeviceKind = choice.nKind;
        deviceInfo->MoveFirst();
        choice.iPort = deviceInfo->GetPort();
        m_iDevicePort = choice.iPort;
        return true;
    }
    if (CMultiDevInfoMgr::IsDeviceChoiceNeeded(deviceInfo)) {
        lock.Release(); // the notify service is called without m_mutex
        NotifyChoiceNeeded();
        return false;
    }
    m_pszDeviceName.Assign(CMultiDevInfoMgr::ReadCurrentDeviceName());
    m_iDevicePort = CMultiDevInfoMgr::ReadCurrentDevicePort();
    choice.strDeviceName = m_pszDeviceName.Str();
    choice.iPort = m_iDevicePort;
    choice.nKind = m_nDeviceKind;
    return true;
}

CMultiDeviceMgrImpl::CSubscriberCall CMultiDeviceMgrImpl::NextSubscriber(unsigned& seq)
{
    // The call is marked under m_mutex, where removals take entries out, so
    // a removal either stops this call or waits for it.
    JMutexAutoLock lock(m_mutex);
    for (const ST_Callback& entry : m_listCallbacks) {
        if (entry.nSeq > seq && entry.pCallback) {
            seq = entry.nSeq;
            return CSubscriberCall(m_calls, entry.pCallback);
        }
    }
    return CSubscriberCall();
}

bool CMultiDeviceMgrImpl::AskSubscribers()
{
    // The walk runs without m_mutex (lock rule above). Each step takes the
    // next entry that is registered at that moment, so a subscriber removed
    // by an earlier one (or by another thread) is not called, and one added
    // during the pass is.
    bool refused = false;
    for (int pass = 0; pass < 2; ++pass) {
        bool askAgain = false;
        unsigned seq = 0;
        while (const CSubscriberCall call = NextSubscriber(seq)) {
            const int answer = call.Get()->OnMultiDeviceEvent(kMultiEventBeforeApply, m_pMultiDeviceInfo.get());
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

namespace {

// Counts a user's apply as under way while it lives.
class CUserApplyMark {
public:
    CUserApplyMark(JMutex& mutex, int& count) : m_mutex(mutex), m_nCount(count) {}
    ~CUserApplyMark()
    {
        JMutexAutoLock lock(m_mutex);
        --m_nCount;
    }
    CUserApplyMark(const CUserApplyMark&) = delete;
    CUserApplyMark& operator=(const CUserApplyMark&) = delete;

private:
    JMutex& m_mutex;
    int& m_nCount;
};

} // namespace

void CMultiDeviceMgrImpl::ApplyCurrentDevice(ST_Choice choice, bool userChoice)
{
    if (m_bDeviceListReady && !AskSubscribers()) {
        NotifyRefused();
        return;
    }
    std::unique_ptr<CUserApplyMark> mark;
    {
        JMutexAutoLock lock(m_mutex);
        // A list's apply holds the device manager's mutexes to its end; a
        // user's apply agreed to before it switches after it, so it is left
        // to that one.
        if (!userChoice && m_nUserApplies > 0)
            return;
        choice.nChoice = ++m_nChoice;
        if (userChoice) {
            ++m_nUserApplies;
            mark = std::make_unique<CUserApplyMark>(m_mutex, m_nUserApplies);
        }
        AssignChoice(choice);
    }
    m_bWaitInitDone = true;
    // The setting is written before the switch: the initialisation that the
    // switch starts ends in notice 16, which reloads the name from it. The
    // setting and the file are written only while this apply is the latest.
    const bool generic = GetProductName(choice.strDeviceName) == kGenericProductName;
    {
        JMutexAutoLock lock(m_mutex);
        if (!generic && choice.nChoice == m_nChoice)
            WriteDeviceNameSetting(choice.strDeviceName);
    }
    m_pDeviceMgr->SwitchToDevice(choice.iPort);
    JMutexAutoLock lock(m_mutex);
    if (choice.nChoice != m_nChoice)
        return;
    // A list that came in meanwhile may have set the fields; they describe
    // the device switched to.
    AssignChoice(choice);
    Log(2, __LINE__, "--->CMultiDevInfoMgr::SaveLocalDeviceInfo(m_pDeviceInfo, m_pszDeviceName, m_iDevicePort);!");
    CMultiDevInfoMgr::SaveLocalDeviceInfo(m_pDeviceInfo ? m_pDeviceList.get() : nullptr, choice.strDeviceName,
                                          choice.iPort);
}

void CMultiDeviceMgrImpl::SendChangedDeviceNotify()
{
    try {
        unsigned seq = 0;
        while (const CSubscriberCall call = NextSubscriber(seq))
            call.Get()->OnMultiDeviceEvent(kMultiEventChanged, m_pMultiDeviceInfo.get());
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
            if (!CopyDeviceList(deviceInfo))
                return false;
            ST_Choice choice;
            if (ChooseCurrentDevice(m_pDeviceList.get(), choice))
                ApplyCurrentDevice(choice, false);
            m_bDeviceListReady = true;
        } else if (enNotify == NOTIFY_PHASE_END) {
            // Each field is set as soon as its value is known.
            const std::string deviceName = ReadDeviceNameSetting();
            {
                JMutexAutoLock lock(m_mutex);
                m_pszDeviceName.Assign(deviceName);
            }
            const std::string display = ToUpper(GetProductName(deviceName));
            {
                JMutexAutoLock lock(m_mutex);
                m_pszDisplayName.Assign(display);
            }
            const int kind = m_pDeviceMgr->QueryDeviceKind(deviceName.c_str());
            JMutexAutoLock lock(m_mutex);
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
    ST_Choice choice;
    choice.strDeviceName = name;
    choice.iPort = port;
    {
        JMutexAutoLock lock(m_mutex);
        m_pszDeviceName.Assign(name);
    }
    // The device manager is asked, and switched, without m_mutex (lock rule above).
    choice.nKind = m_pDeviceMgr->QueryDeviceKind(name.c_str());
    {
        JMutexAutoLock lock(m_mutex);
        m_nDeviceKind = choice.nKind;
        m_iDevicePort = port;
    }
    ApplyCurrentDevice(choice, true);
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
    for (const ST_Callback& entry : m_listCallbacks)
        if (entry.pCallback == callback)
            return;
    m_listCallbacks.push_back({callback, ++m_nCallbackSeq});
}

void CMultiDeviceMgrImpl::UnRegisterMultiDeviceCallback(IMultiDeviceEvent* callback)
{
    {
        JMutexAutoLock lock(m_mutex);
        auto it = std::find_if(m_listCallbacks.begin(), m_listCallbacks.end(),
                               [callback](const ST_Callback& entry) { return entry.pCallback == callback; });
        if (it == m_listCallbacks.end())
            return;
        m_listCallbacks.erase(it);
    }
    // The host may free the subscriber once this returns.
    m_calls.WaitUntilIdle(callback);
}
