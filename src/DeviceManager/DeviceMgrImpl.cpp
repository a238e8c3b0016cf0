// Construction, destruction and the forwarders of the device manager.
#include "DeviceMgrImpl.h"

#include <new>

#include "HostServices.h"
#include "Mbn.h"
#include "Platform/Clock.h"
#include "Platform/OsVersion.h"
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

void CDeviceMgrImpl::Log(int level, int line, const char* message) noexcept
{
    LogMessage(m_pHost.load(), level, kLogFileDeviceMgr, line, message);
}

void CDeviceMgrImpl::Log(int level, int line, const std::string& message) noexcept
{
    LogMessage(m_pHost.load(), level, kLogFileDeviceMgr, line, message);
}

void CDeviceMgrImpl::LogOrTrace(const char* routine, int level, int line, const char* message) noexcept
{
    LogMessageOrTrace(m_pHost.load(), routine, level, kLogFileDeviceMgr, line, message);
}

bool CDeviceMgrImpl::IsReadyFlag()
{
    JMutexAutoLock lock(m_stateMutex);
    return m_bReady;
}

void CDeviceMgrImpl::SetReadyFlag(bool ready)
{
    JMutexAutoLock lock(m_stateMutex);
    m_bReady = ready;
}

// The command object as the module hands it out; asked anew on every call
// (the module keeps the object).
IUniComm* CDeviceMgrImpl::CommandFace()
{
    try {
        return m_pDetectDev ? m_pDetectDev->CreateUniCommInstance() : nullptr;
    } catch (...) {
        Log(2, __LINE__, "GetCheckSimRequireInstance exception!");
        return nullptr;
    }
}

// The SIM face of the command object, reached by a checked conversion.
ICheckSimRequire* CDeviceMgrImpl::GetCheckSimRequireInstance()
{
    IUniComm* comm = CommandFace();
    return comm ? dynamic_cast<ICheckSimRequire*>(comm) : nullptr;
}

IUniComm* CDeviceMgrImpl::GetUniCommInstance()
{
    try {
        JMutexAutoLock lock(m_stateMutex);
        if (m_bExiting.load())
            return nullptr;
        return CommandFace();
    } catch (...) {
        Log(2, __LINE__, "GetUniCommInstance exception!");
        return nullptr;
    }
}

int CDeviceMgrImpl::GetCurrentDevicePort()
{
    try {
        if (!m_pDetectDev)
            return 0;
        PRODUCT_INFO product{};
        if (!m_pDetectDev->GetCurrentProduct(&product))
            return 0;
        return product.iPort;
    } catch (...) {
        Log(2, __LINE__, "GetCurrentDevicePort exception!");
        return 0;
    }
}

bool CDeviceMgrImpl::GetPinState(unsigned char* state, unsigned char* second, char* text, int* error)
{
    try {
        ICheckSimRequire* sim = GetCheckSimRequireInstance();
        return sim ? sim->GetPinState(state, second, text, error) : false;
    } catch (...) {
        Log(2, __LINE__, "GetPinState exception!");
        return false;
    }
}

bool CDeviceMgrImpl::EnterSimCode(int kind, const char* code, int* result)
{
    try {
        ICheckSimRequire* sim = GetCheckSimRequireInstance();
        if (!sim || !sim->EnterSimCode(kind, code, result))
            return false;
        // Initialisation waited for this code: finish it on the completion thread.
        if (m_bPinPending.exchange(false))
            StartCompleteThread();
        return true;
    } catch (...) {
        Log(2, __LINE__, "EnterSimCode exception!");
        return false;
    }
}

bool CDeviceMgrImpl::GetPinInfo(int kind, unsigned char* pinAttempts, void*, unsigned char* pukAttempts,
                                int* pinEnabled, int* error)
{
    try {
        IUniComm* comm = CommandFace();
        return comm ? comm->GetPinInfo(static_cast<unsigned char>(kind), pinAttempts, pukAttempts, pinEnabled, error)
                    : false;
    } catch (...) {
        Log(2, __LINE__, "GetPinInfo exception!");
        return false;
    }
}

int CDeviceMgrImpl::GetCardType()
{
    try {
        ICheckSimRequire* sim = GetCheckSimRequireInstance();
        return sim ? sim->GetCardType() : 3;
    } catch (...) {
        Log(2, __LINE__, "GetCardType exception!");
        return 3;
    }
}

int CDeviceMgrImpl::QueryDeviceKind(const char* deviceId)
{
    try {
        return m_pDetectDev ? m_pDetectDev->GetDeviceKind(deviceId) : 3;
    } catch (...) {
        Log(2, __LINE__, "QueryDeviceKind exception!");
        return 3;
    }
}

bool CDeviceMgrImpl::IsWin7OrLater()
{
    platform::OsVersionInfo info;
    if (!platform::QueryOsVersion(&info, true) && !platform::QueryOsVersion(&info, false))
        return false;
    if (info.dwPlatformId != platform::kPlatformWin32Nt)
        return false;
    return info.dwMajorVersion > 6 || (info.dwMajorVersion == 6 && info.dwMinorVersion >= 1);
}
