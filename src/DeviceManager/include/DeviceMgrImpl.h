// The device manager: binds the system to the detection module, dispatches
// its device events, brings a chosen modem into service on worker threads
// and carries out the SIM PIN operations.
//
// Its definitions, one job per file in src/DeviceManager:
//   DeviceMgrLifecycle.cpp  construction (the detection module bound) and
//                           destruction (detach commands, threads stopped)
//   CommandForwarders.cpp   the command object and the operations passed on
//                           to it or to the detection object
//   DeviceMgrLog.cpp        logging through the host
//   DeviceEvents.cpp        OnDeviceEvent, the ready gate, the device-event
//                           thread
//   Subscribers.cpp         both subscriber lists, EventCallback, DevInitEvent
//   DeviceArrival.cpp       device lists handed to the arrival thread and put
//                           into the device record (DeviceChang)
//   DeviceSelection.cpp     SwitchToDevice
//   DeviceInit.cpp          InitDevice and the init thread's steps
//   InitCompletion.cpp      CompleteDeviceInit and the completion thread
//   PinOps.cpp              the PIN operations and the SIM-lock check
//   MbnPinPath.cpp          the Mobile Broadband path of the PIN operations
//   SimTypeLabel.cpp        GetSimTypeLabel
//   OffLine.cpp             OffLine and the module-wide flag (OffLine.h)
// The device record is CDeviceInfo (DeviceInfoList.h); the Windows lookups
// it calls are WindowsDevice's (DeviceLookup.h).
//
// Lock order wherever several are held: init mutex, then device-list mutex,
// then init-callback mutex. The state mutex is held only for one read or
// write of m_bReady (and around GetUniCommInstance) and nothing else is
// taken while it is held. All mutexes are recursive for their holder, so a
// subscriber called under a lock may call back into the device manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DetectDev.h"
#include "DeviceInfoList.h"
#include "DeviceMgr.h"
#include "DeviceMgrPluginSdk.h"
#include "Platform/Clock.h"
#include "Platform/Module.h"
#include "Platform/Thread.h"
#include "PluginHost.h"

class CMbnPin;

// Characters of a record's szDeviceId that are read or copied: the last
// byte of the field is always the terminator of a copy.
constexpr size_t kMaxDeviceIdChars = sizeof(PRODUCT_INFO::szDeviceId) - 1;

// Kinds of the device-event thread's work (OnDeviceEvent).
struct ST_DevEvent {
    int enDevEventKind; // 1 rejected (20102), 2 rejected (20510), 3 rejected (20106), 4 no SIM (20507)
};

// Initialisation notices (enNotify).
enum : int {
    NOTIFY_PHASE_BEGIN = dmp::kNoticePhaseStart,
    NOTIFY_NO_SIM = dmp::kNoticeNoSim,
    NOTIFY_NO_UIM = dmp::kNoticeNoUim,
    NOTIFY_SIM_NOT_READY = dmp::kNoticeSimNotReady,
    NOTIFY_DEVICE_LIST = dmp::kNoticeDeviceList,
    NOTIFY_INPUT_PIN = dmp::kNoticePinRequired,
    NOTIFY_NO_CODE_NEEDED = dmp::kNoticeNoCodeNeeded,
    NOTIFY_CODE_STILL_ASKED = dmp::kNoticeCodeStillRequired,
    NOTIFY_PHASE_END = dmp::kNoticePhaseEnd,
    NOTIFY_DEVICE_GONE = dmp::kNoticeDeviceGone,
    NOTIFY_SIM_LOCKED = dmp::kNoticeSimLocked,
};

// Device event codes handled by name.
enum : int {
    EVT_DEVICE_ARRIVED = dmp::kEventDeviceArrived,
    EVT_DEVICE_REJECT = dmp::kEventDeviceRemoved,
    EVT_DEVICE_SWITCH = dmp::kEventDeviceSwitched,
    EVT_DEVICE_REJECT_3 = dmp::kEventDeviceRejected,
    EVT_DEVICE_LIST = dmp::kEventDeviceList,
    EVT_SIM_STATE = dmp::kEventSimState,
    EVT_INIT_COMPLETE = dmp::kEventInitComplete,
    EVT_DEVICE_REJECT_2 = dmp::kEventDeviceRejected2,
};

constexpr int SIM_STATE_NONE = dmp::kSimStateNone;
constexpr int SIM_STATE_PRESENT = dmp::kSimStatusPresent;
constexpr int SIM_STATE_240 = dmp::kSimStatusNoCodeQuery;

// Answers of DetectSimUsedPin.
constexpr int STAT_PASS = 1;
constexpr int STAT_UNKNOW = 3;

class CDeviceMgrImpl : public IDeviceMgr, public IDeviceEvent {
public:
    CDeviceMgrImpl();
    virtual ~CDeviceMgrImpl();
    CDeviceMgrImpl(const CDeviceMgrImpl&) = delete;
    CDeviceMgrImpl& operator=(const CDeviceMgrImpl&) = delete;

    // Set once by the plug-in right after construction.
    void SetHost(IPluginHost* host) { m_pHost.store(host); }
    // Why construction found no usable detection module, with the path it
    // tried; empty when the detection object was taken.
    const std::string& SetupProblem() const { return m_strSetupProblem; }

    // IBaseInterface
    void Release() override {}
    int GetLastErrorCode() override { return 0; }

    // IDeviceMgr
    IUniComm* GetUniCommInstance() override;
    bool SwitchToDevice(int port) override;
    int GetCurrentDevicePort() override;
    bool GetPinState(unsigned char* state, unsigned char* second, char* text, int* error) override;
    bool EnterSimCode(int kind, const char* code, int* result) override;
    bool GetPinInfo(int kind, unsigned char* pinAttempts, void* unused, unsigned char* pukAttempts, int* pinEnabled,
                    int* error) override;
    bool ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code) override;
    bool VerifyPin(unsigned char kind, const char* pin, unsigned char* attempts, int* code) override;
    bool UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts,
                    int* code) override;
    bool EnablePin(unsigned char kind, const char* pin, int* code) override;
    bool DisablePin(unsigned char kind, const char* pin, int* code) override;
    void StartCheckSimLock() override;
    int GetCardType() override;
    const wchar_t* GetSimTypeLabel() override;
    void RegisterDeviceCallback(IDeviceMgrEvent* callback) override;
    void UnRegisterDeviceCallback(IDeviceMgrEvent* callback) override;
    bool RegisterInitCallback(IDeviceInitializeEvent* callback) override;
    bool UnRegisterInitCallback(IDeviceInitializeEvent* callback) override;
    void OffLine(bool offLine) override;

    // IDeviceEvent
    bool OnDeviceEvent(int code, void* data) override;

    // Used by other parts of the system.
    int QueryDeviceKind(const char* deviceId);
    ICheckSimRequire* GetCheckSimRequireInstance();
    bool IsWin7OrLater();
    bool IsStopping() const { return m_bExiting.load() || !m_bDevicePresent.load(); }
    bool RestartDevice();

    // Event fan-out and the gated fan-out.
    void EventCallback(int code, void* data);
    void ForwardIfReady(int code, void* data);

    // Initialisation notices to the init subscribers.
    void DevInitEvent(int enNotify, intptr_t data);

    // Creates the Mobile Broadband PIN object on first use and selects the
    // modem's adapter in it (the lookups are in DeviceLookup.h).
    void MbnPinSelectDevice();

private:
    // Logging through the host (level, source line, message). Never throws;
    // a literal text allocates nothing on the way.
    void Log(int level, int line, const char* message) noexcept;
    void Log(int level, int line, const std::string& message) noexcept;
    // The same, falling back to the trace file with the routine's name.
    void LogOrTrace(const char* routine, int level, int line, const char* message) noexcept;

    // The detach commands that RunInfo.ini asks for at destruction.
    void SendDetachCommands();
    // Waits (at most 5 s) until no OnDeviceEvent call is under way and no
    // walk of the event subscribers holds the callback mutex.
    void WaitForEventsInFlight();
    // Waits (at most 35 s, longer than one Mobile Broadband request) until no
    // PIN operation is under way.
    void WaitForPinOpsInFlight();

    bool IsReadyFlag();
    void SetReadyFlag(bool ready);
    IUniComm* CommandFace(); // the command face of the command object, or null

    // Worker routines.
    // Routine of the arrival thread: the list it was started with, then every
    // list handed over while it ran (only the latest of them is kept).
    void DeviceChang(std::vector<PRODUCT_INFO>* devices);
    // One device list: the record refilled and notice 12.
    void ApplyDeviceList(std::unique_ptr<std::vector<PRODUCT_INFO>> devices);
    // The list handed over while the arrival task ran, or null; a null answer
    // is the task's last step, which ends its claim on the hand-over.
    std::unique_ptr<std::vector<PRODUCT_INFO>> NextPendingList();
    void InitDevThreadProc(const PRODUCT_INFO* device);
    void CompleteDeviceInit();
    // Routine of the completion thread: CompleteDeviceInit with every failure
    // caught and logged on that thread.
    void CompleteDeviceInitThread();
    void CheckSimLockThread();
    void DeviceEventThread(ST_DevEvent* event);

    // Initialisation steps.
    void InitDevice(const PRODUCT_INFO* device);
    // The steps of InitDevThreadProc: the activation, false when the
    // initialisation ends with it; what the SIM's state leads to; the
    // initialisation given up after a failure (which the caller logs).
    bool ActivateForInit(const PRODUCT_INFO& product);
    void FollowSimState(int sim, int cardType);
    void AbandonInit() noexcept;
    // Clears the initialising and device-present flags under the init mutex.
    void StopInitializing();
    int ActiveDevice(const PRODUCT_INFO* device);
    int DetectSim();
    void CheckPin();
    int DetectSimUsedPin();

    // SIM-lock checks.
    int WaitPinState();
    bool OtkslAutoCheck();

    // Mobile Broadband path choice for the PIN operations.
    bool UseMbnPath();
    // Selects the modem's adapter in the PIN object (creating it first if
    // needed) and returns the object, or null when it could not be created
    // or the device manager is being destroyed.
    CMbnPin* SelectMbnPin();
    // Routine of the SIM-lock thread: CheckSimLockThread with every failure
    // caught, so that nothing escapes the thread.
    void CheckSimLockThreadProc();

    // Event 20107: copies the device list and hands it to the arrival thread.
    bool OnDeviceList(const PRODUCT_LIST* list);
    // Gives the list to the running arrival task, or starts one with it.
    void HandOverDeviceList(std::unique_ptr<std::vector<PRODUCT_INFO>> devices);
    // Starts the device-event thread with a new record of the kind.
    void StartDeviceEventThread(int kind, const char* failureMessage);
    // Starts the completion thread; logs the failure message at level 2.
    void StartCompleteThread();

public:
    // Fields, in declaration order.
    // Atomic: the detection module may raise events (and log) before the
    // plug-in hands the host over.
    std::atomic<IPluginHost*> m_pHost{nullptr};
    std::atomic<int> m_nSimState{SIM_STATE_NONE};
    // Calls of OnDeviceEvent under way, but for the gated codes (their walk
    // is waited for through the callback mutex); the destructor waits for
    // them to leave before it releases the detection module.
    std::atomic<int> m_nEventsInFlight{0};
    // PIN operations under way on either path; the destructor waits for them
    // before it releases the detection module and stops the PIN object.
    std::atomic<int> m_nPinOpsInFlight{0};

private:
    JMutex m_callbackMutex;
    JMutex m_initMutex;
    JMutex m_stateMutex;
    JMutex m_deviceListMutex;
    JMutex m_initCallbackMutex;
    std::list<IDeviceMgrEvent*> m_lstCallbacks;
    std::list<IDeviceInitializeEvent*> m_lstInitCallbacks;
    // Walks in progress over each list (under its mutex). An entry removed
    // during a walk is nulled and the list compacted once the walk ends.
    int m_nCallbackWalks = 0;
    int m_nInitCallbackWalks = 0;
    bool m_bCallbacksNulled = false;
    bool m_bInitCallbacksNulled = false;
    platform::ModuleHandle m_hDetectDev;
    std::string m_strSetupProblem; // written by the constructor only
    IDetectDev* m_pDetectDev = nullptr;
    CDeviceInfo m_deviceInfo;
    // Written only under the state mutex; the event path reads it without
    // taking the mutex (one atomic load sees the same single flag).
    std::atomic<bool> m_bReady{false};
    std::atomic<bool> m_bInitializing{false}; // written under the init mutex
    std::atomic<bool> m_bPinPending{false};
    platform::StopFlag m_bExiting; // wakes the routines' pauses when set
    std::atomic<bool> m_bDevicePresent{false};
    // Hand-over of device lists to the arrival thread, under m_arrivalMutex
    // (never held while subscribers run): m_bArrivalBusy is set while an
    // arrival task owns the hand-over, m_pPendingList is the latest list that
    // came in meanwhile. Declared before the threads, so they outlive them.
    std::mutex m_arrivalMutex;
    bool m_bArrivalBusy = false;
    std::unique_ptr<std::vector<PRODUCT_INFO>> m_pPendingList;
    JThreadT<CDeviceMgrImpl, std::vector<PRODUCT_INFO>*> m_threadDeviceChang;
    JThreadT<CDeviceMgrImpl, const PRODUCT_INFO*> m_threadInitDev;
    JThreadT<CDeviceMgrImpl> m_threadCompleteInit;
    JThreadT<CDeviceMgrImpl> m_threadCheckSimLock;
    JThreadT<CDeviceMgrImpl, ST_DevEvent*> m_threadDeviceEvent;
    JMutex m_mbnMutex;            // serialises the creation of m_pMbnPin and the selection
    CMbnPin* m_pMbnPin = nullptr; // handed to its worker for destruction at shutdown

    friend class CDeviceMgrImplTestAccess;
};
