// Bringing a chosen modem into service on the init thread: activation, SIM
// detection and the PIN state, with the initialisation notices they raise.
#include "DeviceMgrImpl.h"

#include <memory>
#include <string>

#include "HostServices.h"
#include "Platform/Clock.h"

namespace {

// Answers of ActiveDevice.
constexpr int ACTIVE_FAILED = 0;
constexpr int ACTIVE_OK = 1;
constexpr int ACTIVE_IN_USE = 2;
constexpr int ACTIVE_SIM_LOCK = -1;

// Answers of DetectSim.
constexpr int SIM_UNKNOW = 0;
constexpr int SIM_240 = 1;
constexpr int SIM_NONE = 2;
constexpr int SIM_OK = 3;

// Answer of DetectSimUsedPin when a code has to be entered.
constexpr int STAT_CODE_NEEDED = 0;

using dmp::kCardTypeUim;

// DetectSim: overall limit, the extra time a UIM card gets to appear, pauses.
constexpr int64_t kDetectSimLimitSeconds = 60;
constexpr int64_t kUimAppearLimitSeconds = 30;
constexpr uint32_t kUimRetryPauseMs = 2000;
constexpr uint32_t kPauseAfterBusyMs = 100;      // error 10002
constexpr uint32_t kPauseAfterNotReadyMs = 2000; // error 14
constexpr uint32_t kPauseAfterOtherMs = 200;

// DetectSimUsedPin: limit and pause.
constexpr int64_t kPinQueryLimitSeconds = 30;
constexpr uint32_t kPinQueryPauseMs = 1000;

// Pauses of the initialisation.
constexpr uint32_t kNoSimPauseMs = 3000;
constexpr uint32_t kUnknownPinPauseMs = 1000;
constexpr uint32_t kExceptionPauseMs = 2000;

} // namespace

void CDeviceMgrImpl::InitDevice(const PRODUCT_INFO* device)
{
    try {
        JMutexAutoLock lock(m_initMutex);
        if (!device)
            return;
        auto copy = std::make_unique<PRODUCT_INFO>(*device);
        if (!m_bExiting.load() &&
            m_threadInitDev.StartThread(this, &CDeviceMgrImpl::InitDevThreadProc, copy.get()) == 0)
            copy.release(); // the init thread owns the copy now
        else
            Log(2, __LINE__, "InitDevThread StartThread false!");
    } catch (...) {
        Log(1, __LINE__, "InitDevice exception!");
    }
}

void CDeviceMgrImpl::InitDevThreadProc(const PRODUCT_INFO* device)
{
    Log(1, __LINE__, "Into CDeviceMgrImpl::InitDevThreadProc()");
    std::unique_ptr<const PRODUCT_INFO> argument(device);
    try {
        if (!argument)
            return;
        PRODUCT_INFO product = *argument;
        argument.reset();

        // Events are held back from now until the initialisation completes.
        SetReadyFlag(false);
        m_bInitializing.store(true);
        m_bDevicePresent.store(true);
        if (m_bExiting.load())
            return;
        if (!ActivateForInit(product))
            return;

        m_bPinPending.store(false);
        DevInitEvent(NOTIFY_PHASE_BEGIN, 0);
        const int cardType = GetCardType();
        if (IsStopping()) {
            Log(1, __LINE__, "Leave for no device CDeviceMgrImpl::InitDevThreadProc() 1522");
            return;
        }
        FollowSimState(DetectSim(), cardType);
    } catch (...) {
        AbandonInit();
        Log(1, __LINE__, "InitDevThreadProc exception!");
    }
}

bool CDeviceMgrImpl::ActivateForInit(const PRODUCT_INFO& product)
{
    const int active = ActiveDevice(&product);
    if (IsStopping()) {
        Log(1, __LINE__, "Leave for no device CDeviceMgrImpl::InitDevThreadProc() 1491");
        return false;
    }
    switch (active) {
    case ACTIVE_FAILED:
        StopInitializing();
        DevInitEvent(NOTIFY_PHASE_END, 0);
        Log(1, __LINE__, "InitDevThreadProc ActiveDevice false");
        return false;
    case ACTIVE_IN_USE: {
        SetReadyFlag(true);
        // The flag is handed over as a plain bool that lives for the call.
        bool present = m_bDevicePresent.load();
        EventCallback(EVT_INIT_COMPLETE, &present);
        return false;
    }
    case ACTIVE_SIM_LOCK:
        return false; // the SIM-lock check has raised its notices
    default:
        return true;
    }
}

void CDeviceMgrImpl::FollowSimState(int sim, int cardType)
{
    Log(1, __LINE__, "DetectSim() in CDeviceMgrImpl::InitDevThreadProc()");
    switch (sim) {
    case SIM_NONE:
        Log(1, __LINE__, "No sim in CDeviceMgrImpl::InitDevThreadProc()");
        DevInitEvent(cardType == kCardTypeUim ? NOTIFY_NO_UIM : NOTIFY_NO_SIM, 0);
        platform::SleepMsUnless(kNoSimPauseMs, m_bExiting);
        CompleteDeviceInit();
        break;
    case SIM_OK:
        Log(1, __LINE__, "CheckPin( in CDeviceMgrImpl::InitDevThreadProc() --> SIM_OK");
        m_nSimState.store(SIM_STATE_PRESENT);
        CheckPin();
        break;
    case SIM_240:
        DevInitEvent(NOTIFY_NO_CODE_NEEDED, 0);
        m_nSimState.store(SIM_STATE_240);
        CheckSimLockThread();
        break;
    default:
        Log(1, __LINE__, "CheckPin( in CDeviceMgrImpl::InitDevThreadProc() --> SIM_UNKNOW");
        m_nSimState.store(SIM_STATE_PRESENT);
        CheckPin();
        break;
    }
}

void CDeviceMgrImpl::StopInitializing()
{
    JMutexAutoLock lock(m_initMutex);
    m_bInitializing.store(false);
    m_bDevicePresent.store(false);
}

void CDeviceMgrImpl::AbandonInit() noexcept
{
    try {
        StopInitializing();
        DevInitEvent(NOTIFY_SIM_NOT_READY, 0);
        platform::SleepMsUnless(kExceptionPauseMs, m_bExiting);
        DevInitEvent(NOTIFY_PHASE_END, 0);
    } catch (...) {
        // A subscriber failing again must not keep the failure unlogged.
    }
}

int CDeviceMgrImpl::ActiveDevice(const PRODUCT_INFO* device)
{
    try {
        if (!m_pDetectDev)
            return ACTIVE_FAILED;
        const int answer = m_pDetectDev->ActivateDevice(device);
        if (answer == 0) {
            Log(1, __LINE__, "ActiveDevice false!");
            return ACTIVE_FAILED;
        }
        if (answer == 2) {
            Log(1, __LINE__, "ActiveDevice is used!");
            return ACTIVE_IN_USE;
        }
        return OtkslAutoCheck() ? ACTIVE_SIM_LOCK : ACTIVE_OK;
    } catch (...) {
        Log(1, __LINE__, "ActiveDevice exception!");
        return ACTIVE_FAILED;
    }
}

int CDeviceMgrImpl::DetectSim()
{
    if (!m_pDetectDev)
        return SIM_UNKNOW;
    IUniComm* comm = CommandFace();
    if (!comm) {
        Log(2, __LINE__, "m_pDetectDev->CreateUniCommInstance() == NULL.");
        return SIM_UNKNOW;
    }
    int status = 255;
    int error = 0;
    // Both limits count whole wall-clock seconds from this one start.
    const int64_t startSeconds = platform::NowSeconds();
    const int cardType = GetCardType();

    // The notify service is only required to be there; it is released once
    // the wait ends.
    HostServiceRef<INotifyService> notify =
        QueryHostService<INotifyService>(m_pHost.load(), kNotifyServiceId, kNotifyServiceNumber);
    if (!notify) {
        Log(2, __LINE__, "Not found NotifyServicePlugin");
        return SIM_UNKNOW;
    }

    int answer = SIM_UNKNOW;
    for (;;) {
        if (IsStopping())
            break;
        if (platform::NowSeconds() - startSeconds > kDetectSimLimitSeconds)
            break;
        if (answer == SIM_NONE) {
            // A UIM card gets up to 30 s to appear.
            if (cardType != kCardTypeUim || platform::NowSeconds() - startSeconds > kUimAppearLimitSeconds)
                break;
            platform::SleepMsUnless(kUimRetryPauseMs, m_bExiting);
        } else if (answer == SIM_240 || answer == SIM_OK) {
            break;
        }
        if (comm->GetSimStatus(&status, &error)) {
            if (status == dmp::kSimStatusNoCard || status == dmp::kSimStatusAbsent)
                answer = SIM_NONE;
            else if (status == dmp::kSimStatusNoCodeQuery)
                answer = SIM_240;
            else
                answer = SIM_OK;
        } else if (error == dmp::kErrBusy) {
            platform::SleepMsUnless(kPauseAfterBusyMs, m_bExiting);
        } else if (error == dmp::kErrSimBusy) {
            platform::SleepMsUnless(kPauseAfterNotReadyMs, m_bExiting);
        } else {
            platform::SleepMsUnless(kPauseAfterOtherMs, m_bExiting);
        }
    }
    return answer;
}

void CDeviceMgrImpl::CheckPin()
{
    Log(1, __LINE__, "Into CDeviceMgrImpl::CheckPin()");
    const int pin = DetectSimUsedPin();
    if (pin == STAT_UNKNOW) {
        Log(1, __LINE__, "Into DetectSimUsedPin() == STAT_UNKNOW");
        DevInitEvent(NOTIFY_NO_CODE_NEEDED, 0);
        platform::SleepMsUnless(kUnknownPinPauseMs, m_bExiting);
        CompleteDeviceInit();
        return;
    }
    if (pin == STAT_PASS) {
        Log(1, __LINE__, "Into DetectSimUsedPin() == STAT_PASS");
        DevInitEvent(NOTIFY_NO_CODE_NEEDED, 0);
        CheckSimLockThread();
        return;
    }
    Log(1, __LINE__, "Into DetectSimUsedPin() == other");
    m_bPinPending.store(true);
    DevInitEvent(NOTIFY_PHASE_END, 0);
    if (IsStopping())
        return;
    Log(1, __LINE__, "Going input pin CDeviceMgrImpl::CheckPin()");
    DevInitEvent(NOTIFY_INPUT_PIN, NOTIFY_INPUT_PIN);
    // Events reach the subscribers while the user enters the code.
    SetReadyFlag(true);
}

int CDeviceMgrImpl::DetectSimUsedPin()
{
    const int64_t start = platform::NowSeconds();
    int value = 0;
    int error = 0;
    for (;;) {
        if (IsStopping())
            return STAT_UNKNOW;
        // The command object as its SIM face; the query is on its command face.
        ICheckSimRequire* sim = GetCheckSimRequireInstance();
        IUniComm* comm = sim ? dynamic_cast<IUniComm*>(sim) : nullptr;
        if (!comm)
            return STAT_UNKNOW;
        if (comm->QueryPinRequest(0, &value, &error))
            return value == dmp::kPinRequestNone ? STAT_PASS : STAT_CODE_NEEDED;
        if (platform::NowSeconds() - start > kPinQueryLimitSeconds)
            return STAT_UNKNOW;
        // No card, or a failing one: no code is asked for.
        if (error == dmp::kCmeNoSim || error == dmp::kCmeSimFailure)
            return STAT_PASS;
        if (error != dmp::kErrSimBusy)
            return STAT_UNKNOW;
        platform::SleepMsUnless(kPinQueryPauseMs, m_bExiting);
    }
}
