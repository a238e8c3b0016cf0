// The multi-device manager (interface number 2): follows the device manager's
// device lists, settles which modem is current, remembers the choice in the
// host setting "devicename" and in the local device file, asks its own
// subscribers before it switches the device manager to another modem and
// tells them when the switch is complete.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "DeviceInfo.h"
#include "DeviceInfoList.h"
#include "DeviceMgr.h"
#include "DeviceMgrPluginSdk.h"
#include "MultiDeviceMgr.h"
#include "Platform/Thread.h"
#include "PluginHost.h"
#include "SubscriberCalls.h"

class CDeviceMgrImpl;
class CMultiDeviceInfo;

// A zero-terminated text whose pointer callers may keep. It holds the whole
// text, whatever its length. A text, once written, is never changed or freed
// while the owner lives: a new value takes another (or an earlier, equal)
// storage, so a pointer handed out earlier still reads the text it was given,
// and a reader on another thread never races with a writer.
class CTextBuffer {
public:
    CTextBuffer();
    CTextBuffer(const CTextBuffer&) = delete;
    CTextBuffer& operator=(const CTextBuffer&) = delete;

    void Assign(const std::string& text);
    void Clear() { Assign(std::string()); }
    const char* Get() const { return m_pszCurrent; }
    std::string Str() const { return std::string(m_pszCurrent); }
    bool Empty() const { return m_pszCurrent[0] == '\0'; }

private:
    std::vector<std::unique_ptr<char[]>> m_lstTexts; // every distinct text held so far
    const char* m_pszCurrent;
};

// Constants of the manager's host traffic.
using dmp::kNotifyChoiceNeeded;
using dmp::kNotifyDeviceRefused;
using dmp::kNotifyTargetId;
constexpr const char* kGenericProductName = "common";
using dmp::kMultiAnswerAskAgain;
using dmp::kMultiAnswerRefuse;
using dmp::kMultiEventBeforeApply;
using dmp::kMultiEventChanged;

class CMultiDeviceMgrImpl : public IMultiDeviceMgr, public IDeviceInitializeEvent, public IDeviceMgrEvent {
public:
    // Throws std::invalid_argument for a null device manager.
    explicit CMultiDeviceMgrImpl(CDeviceMgrImpl* deviceMgr);
    virtual ~CMultiDeviceMgrImpl();
    CMultiDeviceMgrImpl(const CMultiDeviceMgrImpl&) = delete;
    CMultiDeviceMgrImpl& operator=(const CMultiDeviceMgrImpl&) = delete;

    void SetHost(IPluginHost* host) { m_pHost.store(host); }

    // IBaseInterface
    void Release() override {}
    int GetLastErrorCode() override { return 0; }

    // IMultiDeviceMgr
    void Init() override;
    void SetCurrentDevice(const char* deviceName, const char* operatorName, int port) override;
    const char* GetDeviceName() override;
    const char* GetOperatorName() override;
    const char* GetSubName() override;
    int GetDeviceKind() override;
    void RegisterMultiDeviceCallback(IMultiDeviceEvent* callback) override;
    void UnRegisterMultiDeviceCallback(IMultiDeviceEvent* callback) override;

    // IDeviceInitializeEvent
    bool OnDeviceInitializeEvent(int enNotify, intptr_t data) override;
    // IDeviceMgrEvent
    bool OnDeviceMgrEvent(int code, void* data) override;

private:
    // The device to apply, read under m_mutex.
    struct ST_Choice {
        std::string strDeviceName;
        int iPort = -1;
        int nKind = 0;
        unsigned nChoice = 0; // the number of the apply, taken once the subscribers agree
    };
    // A subscriber with its registration number: walks go by the number, so
    // that they see the list as it is at each call.
    struct ST_Callback {
        IMultiDeviceEvent* pCallback;
        unsigned nSeq;
    };

    std::string ReadDeviceNameSetting();
    bool WriteDeviceNameSetting(const std::string& deviceName);
    // Takes a copy of the device list, built aside and swapped in whole; on
    // failure the previous copy stays and the answer is false.
    bool CopyDeviceList(IDeviceInfo* deviceInfo);
    bool ChooseCurrentDevice(IDeviceInfo* deviceInfo, ST_Choice& choice);
    // userChoice: applied for SetCurrentDevice (otherwise for a device list).
    void ApplyCurrentDevice(ST_Choice choice, bool userChoice);
    bool AskSubscribers();
    void SendChangedDeviceNotify();
    void NotifyChoiceNeeded();
    void NotifyRefused();
    void ReloadOperatorAndSub();
    using CSubscriberCall = CSubscriberCalls<IMultiDeviceEvent>::CCall;
    // The call to the first subscriber registered after number seq (0: the
    // first one), marked under way while it lives; empty when there is none.
    // seq becomes its number.
    CSubscriberCall NextSubscriber(unsigned& seq);
    void AssignChoice(const ST_Choice& choice);
    // Never throws; a literal text allocates nothing on the way.
    void Log(int level, int line, const char* message) noexcept;

    // Fields, in declaration order.
    CTextBuffer m_pszDeviceName;
    CTextBuffer m_pszDisplayName;
    CTextBuffer m_pszOperatorName;
    CTextBuffer m_pszSubName;
    int m_nDeviceKind = 0;
    int m_iDevicePort = -1;
    std::list<ST_Callback> m_listCallbacks;
    std::atomic<IPluginHost*> m_pHost{nullptr};
    IDeviceInfo* m_pDeviceInfo = nullptr;
    std::atomic<bool> m_bDeviceListReady{false};
    std::atomic<bool> m_bWaitInitDone{false};
    std::unique_ptr<CMultiDeviceInfo> m_pMultiDeviceInfo;
    CDeviceMgrImpl* m_pDeviceMgr;
    std::atomic<bool> m_bExiting{false};
    JMutex m_mutex;
    // A copy of the last device list, taken while the device manager holds
    // the list for notice 12. The manager's own list is refilled under the
    // device manager's mutexes only, so host threads walk this copy instead
    // (under m_mutex), never the list itself.
    std::unique_ptr<CDeviceInfo> m_pDeviceList;
    // Counts the applies that the subscribers agreed to, under m_mutex.
    unsigned m_nChoice = 0;
    // Applies for SetCurrentDevice between that agreement and their writes.
    int m_nUserApplies = 0;
    // Registration numbers of the subscribers.
    unsigned m_nCallbackSeq = 0;
    // The subscriber calls under way, for removals to wait on.
    CSubscriberCalls<IMultiDeviceEvent> m_calls;

    friend class CMultiDeviceMgrImplTestAccess;
};
