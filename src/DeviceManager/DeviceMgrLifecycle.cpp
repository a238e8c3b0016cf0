// Construction and destruction of the device manager: the detection
// module bound at construction; at destruction the detach commands, the
// threads stopped, the module released and the PIN object stopped.
#include "DeviceMgrImpl.h"

#include <new>

#include "MbnPin.h"
#include "Platform/Clock.h"
#include "Platform/TextConv.h"
#include "Settings.h"

namespace {
constexpr int64_t kEventsInFlightWaitMs = 5000;
constexpr int64_t kPinOpsInFlightWaitMs = 35000; // one Mobile Broadband request waits up to 30 s
constexpr const wchar_t* kDetectDevFile = dmp::kDetectDevFileNameW;
} // namespace

CDeviceMgrImpl::CDeviceMgrImpl()
{
    m_callbackMutex.Init();
    m_initMutex.Init();
    m_stateMutex.Init();
    m_deviceListMutex.Init();
    m_initCallbackMutex.Init();
    m_mbnMutex.Init();
    std::string path;
    try {
        const std::wstring widePath = GetExeDirectory() + kDetectDevFile;
        path = ToNarrow(widePath, platform::kCodePageAnsi);
        if (!m_hDetectDev.Load(widePath)) {
            m_strSetupProblem = "cannot load the detection module " + path + ": " + m_hDetectDev.LoadError();
            Log(1, __LINE__, "CDeviceMgrImpl LoadLibrary false!");
            return;
        }
        auto factory =
            reinterpret_cast<dmp::DetectDevInstanceFn>(m_hDetectDev.GetSymbol(dmp::kDetectDevInstanceExport));
        if (!factory) {
            m_strSetupProblem =
                "the detection module " + path + " does not export " + std::string(dmp::kDetectDevInstanceExport);
            Log(1, __LINE__, "CDeviceMgrImpl GetProcAddress false!");
            return;
        }
        m_pDetectDev = factory();
        if (m_pDetectDev)
            m_pDetectDev->SetEventSink(static_cast<IDeviceEvent*>(this));
        else
            m_strSetupProblem = "the detection module " + path + " gave no detection object";
    } catch (...) {
        try {
            m_strSetupProblem = "the detection module " + path + " failed while it was set up";
        } catch (...) {
        }
        Log(1, __LINE__, "CDeviceMgrImpl exception!");
    }
}

CDeviceMgrImpl::~CDeviceMgrImpl()
{
    // Nothing may leave a destructor: the logging steps throw nothing, and
    // each step below catches its own failure, so that one that fails (a
    // RunInfo.ini read without memory, a module that throws) does not skip
    // the threads' stop or the release of the module.
    Log(4, __LINE__, "Enter ~CDeviceMgrImpl!");
    m_bExiting.store(true);
    bool failed = false;
    try {
        SendDetachCommands();
    } catch (...) {
        failed = true;
    }
    try {
        m_threadDeviceChang.WaitOrKill(5);
        m_threadCheckSimLock.WaitOrKill(5);
        m_threadDeviceEvent.WaitOrKill(5);
        m_threadCompleteInit.WaitOrKill(5);
        m_threadInitDev.WaitOrKill(60);
        WaitForEventsInFlight();
        WaitForPinOpsInFlight();
    } catch (...) {
        failed = true;
    }
    try {
        if (m_pDetectDev) {
            IDetectDev* detect = m_pDetectDev;
            m_pDetectDev = nullptr;
            detect->Release();
        }
        m_hDetectDev.Reset();
    } catch (...) {
        failed = true;
    }
    try {
        CMbnPin* pin = nullptr;
        {
            JMutexAutoLock lock(m_mbnMutex);
            pin = m_pMbnPin;
            m_pMbnPin = nullptr;
        }
        if (pin)
            pin->StopWorker(); // the worker destroys the object
    } catch (...) {
        failed = true;
    }
    if (failed)
        Log(1, __LINE__, "Leave ~CDeviceMgrImpl exception!");
    else
        Log(4, __LINE__, "Leave ~CDeviceMgrImpl!");
}

void CDeviceMgrImpl::SendDetachCommands()
{
    if (IsYesNoCase(ReadCustomize(L"gprs_detach"))) {
        if (IUniComm* comm = CommandFace()) {
            int result = 0;
            comm->GprsDetach(0, &result);
        }
    }
    if (IsYesNoCase(ReadCustomize(L"imsi_detach"))) {
        if (IUniComm* comm = CommandFace()) {
            int result = 0;
            comm->ImsiDetach(&result);
        }
    }
}

void CDeviceMgrImpl::WaitForEventsInFlight()
{
    // An event call that passed its exiting check before destruction began may
    // still be walking the subscribers; the fields it uses must outlive it.
    const int64_t startMs = platform::NowMs();
    while (m_nEventsInFlight.load() > 0 && platform::NowMs() - startMs < kEventsInFlightWaitMs)
        platform::SleepMs(1);
    // The modem's own events are not counted: a walk under way holds the
    // callback mutex, and one that takes it after this sees the exiting flag.
    bool locked = false;
    while (!(locked = m_callbackMutex.TryLock()) && platform::NowMs() - startMs < kEventsInFlightWaitMs)
        platform::SleepMs(1);
    if (locked)
        m_callbackMutex.Unlock();
}

void CDeviceMgrImpl::WaitForPinOpsInFlight()
{
    // A PIN operation may be waiting for the Mobile Broadband service or the
    // modem: the PIN object and the detection module must outlive it.
    const int64_t startMs = platform::NowMs();
    while (m_nPinOpsInFlight.load() > 0 && platform::NowMs() - startMs < kPinOpsInFlightWaitMs)
        platform::SleepMs(5);
}
