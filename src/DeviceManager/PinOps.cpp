// The SIM PIN operations and the SIM-lock check.
//
// Each PIN operation chooses its path anew: the Mobile Broadband API when the
// system is Windows 7 or later and the modem's adapter has a WWAN driver,
// otherwise the detection module's AT commands. A code accepted while the
// initialisation waits for one resumes it with the SIM re-check.
#include "DeviceMgrImpl.h"

#include <atomic>

#include "MbnPin.h"
#include "Platform/Clock.h"
#include "Settings.h"

namespace {
constexpr const char* kCheckSimLockStartFailed = "CheckSimLockThread StartThread false!";

// Pauses between the tries and before the completion.
constexpr uint32_t kPauseBeforeCompleteMs = 500;
constexpr uint32_t kPauseAfterBusyMs = 500;      // error 10002
constexpr uint32_t kPauseAfterNotReadyMs = 2000; // error 14
constexpr int64_t kPinStateLimitSeconds = 60;

constexpr size_t kSimRecordSize = 24;

// Counts one PIN operation for its duration, so that the destructor waits for
// it before it takes away the objects the operation uses.
class CPinOpInFlight {
public:
    explicit CPinOpInFlight(std::atomic<int>& count) : m_nCount(count) { ++m_nCount; }
    ~CPinOpInFlight() { --m_nCount; }
    CPinOpInFlight(const CPinOpInFlight&) = delete;
    CPinOpInFlight& operator=(const CPinOpInFlight&) = delete;

private:
    std::atomic<int>& m_nCount;
};
} // namespace

bool CDeviceMgrImpl::ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code)
{
    const CPinOpInFlight inFlight(m_nPinOpsInFlight);
    try {
        if (UseMbnPath()) {
            CMbnPin* pin = SelectMbnPin();
            return pin && pin->ChangePin(kind, oldPin, newPin, code);
        }
        IUniComm* comm = CommandFace();
        return comm && comm->ChangePin(kind, oldPin, newPin, code);
    } catch (...) {
        Log(2, __LINE__, "ChangePin exception!");
        return false;
    }
}

bool CDeviceMgrImpl::VerifyPin(unsigned char kind, const char* pinCode, unsigned char* attempts, int* code)
{
    const CPinOpInFlight inFlight(m_nPinOpsInFlight);
    Log(4, __LINE__, "CDeviceMgrImpl::VerifyPin() input pincode enter.");
    bool result = false;
    try {
        if (UseMbnPath()) {
            if (CMbnPin* pin = SelectMbnPin()) {
                Log(4, __LINE__, "CDeviceMgrImpl::VerifyPin() unlock with wwan.");
                result = pin->VerifyPin(kind, pinCode, attempts, code);
            }
        } else {
            Log(4, __LINE__, "CDeviceMgrImpl::VerifyPin() unlock with AT.");
            IUniComm* comm = CommandFace();
            result = comm && comm->VerifyPin(kind, pinCode, attempts, code);
        }
        // The initialisation waits for this code: resume it. m_bPinPending is
        // settled by the re-check and the completion.
        if (result && m_bPinPending.load() && !m_bExiting.load() &&
            m_threadCheckSimLock.StartThread(this, &CDeviceMgrImpl::CheckSimLockThreadProc) != 0)
            Log(4, __LINE__, kCheckSimLockStartFailed);
    } catch (...) {
        Log(2, __LINE__, "VerifyPin exception!");
        result = false;
    }
    Log(4, __LINE__, "CDeviceMgrImpl::VerifyPin() leave.");
    return result;
}

bool CDeviceMgrImpl::UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts,
                                int* code)
{
    const CPinOpInFlight inFlight(m_nPinOpsInFlight);
    try {
        bool result = false;
        if (UseMbnPath()) {
            CMbnPin* pin = SelectMbnPin();
            result = pin && pin->UnblockPin(kind, puk, newPin, attempts, code);
        } else {
            IUniComm* comm = CommandFace();
            result = comm && comm->UnblockPin(kind, puk, newPin, attempts, code);
        }
        if (result && m_bPinPending.load() && !m_bExiting.load() &&
            m_threadCheckSimLock.StartThread(this, &CDeviceMgrImpl::CheckSimLockThreadProc) != 0)
            Log(2, __LINE__, kCheckSimLockStartFailed);
        return result;
    } catch (...) {
        Log(2, __LINE__, "UnblockPin exception!");
        return false;
    }
}

bool CDeviceMgrImpl::EnablePin(unsigned char kind, const char* pinCode, int* code)
{
    const CPinOpInFlight inFlight(m_nPinOpsInFlight);
    try {
        if (UseMbnPath()) {
            CMbnPin* pin = SelectMbnPin();
            return pin && pin->SetPinEnabled(kind, pinCode, code, 1);
        }
        IUniComm* comm = CommandFace();
        return comm && comm->EnablePin(kind, pinCode, code);
    } catch (...) {
        Log(2, __LINE__, "EnablePin exception!");
        return false;
    }
}

bool CDeviceMgrImpl::DisablePin(unsigned char kind, const char* pinCode, int* code)
{
    const CPinOpInFlight inFlight(m_nPinOpsInFlight);
    try {
        if (UseMbnPath()) {
            CMbnPin* pin = SelectMbnPin();
            return pin && pin->SetPinEnabled(kind, pinCode, code, 0);
        }
        IUniComm* comm = CommandFace();
        return comm && comm->DisablePin(kind, pinCode, code);
    } catch (...) {
        Log(2, __LINE__, "DisablePin exception!");
        return false;
    }
}

void CDeviceMgrImpl::StartCheckSimLock()
{
    try {
        if (m_threadCheckSimLock.StartThread(this, &CDeviceMgrImpl::CheckSimLockThreadProc) != 0)
            Log(2, __LINE__, kCheckSimLockStartFailed);
    } catch (...) {
        Log(2, __LINE__, "StartCheckSimLock exception!");
    }
}

void CDeviceMgrImpl::CheckSimLockThreadProc()
{
    // Called directly, on the init thread, CheckSimLockThread lets failures
    // reach the initialisation's own handler; here they must end on this thread.
    try {
        CheckSimLockThread();
    } catch (...) {
        Log(2, __LINE__, "CheckSimLockThread exception!");
    }
}

void CDeviceMgrImpl::CheckSimLockThread()
{
    if (IsStopping()) {
        DevInitEvent(NOTIFY_PHASE_END, 0);
        return;
    }
    DevInitEvent(NOTIFY_PHASE_BEGIN, 0);

    if (DetectSim() == 2) {
        // No SIM card: tell the subscribers at once, past the ready gate.
        DevInitEvent(NOTIFY_NO_SIM, 0);
        m_nSimState.store(SIM_STATE_NONE);
        int simState = SIM_STATE_NONE; // the data is valid only during the call
        EventCallback(EVT_SIM_STATE, &simState);
        platform::SleepMsUnless(kPauseBeforeCompleteMs, m_bExiting);
        CompleteDeviceInit();
        return;
    }
    if (!m_pDetectDev) {
        platform::SleepMsUnless(kPauseBeforeCompleteMs, m_bExiting);
        CompleteDeviceInit();
        return;
    }

    unsigned char record[kSimRecordSize] = {};
    int word = 0;
    if (ICheckSimRequire* sim = GetCheckSimRequireInstance())
        sim->ReadSimRecord(record, &word);
    if (!m_pDetectDev->CheckSimRecord(record)) {
        platform::SleepMsUnless(kPauseBeforeCompleteMs, m_bExiting);
        CompleteDeviceInit();
        return;
    }

    if (IsStopping()) {
        DevInitEvent(NOTIFY_PHASE_END, 0);
        return;
    }
    const int pinState = WaitPinState();
    if (pinState == 1 || pinState == 3) {
        platform::SleepMsUnless(kPauseBeforeCompleteMs, m_bExiting);
        CompleteDeviceInit();
        return;
    }

    // The SIM still asks for a code: wait for it again.
    m_bPinPending.store(true);
    DevInitEvent(NOTIFY_PHASE_END, 0);
    DevInitEvent(NOTIFY_CODE_STILL_ASKED, 0);
}

int CDeviceMgrImpl::WaitPinState()
{
    const int64_t t0 = platform::NowSeconds();
    unsigned char state = 0;
    unsigned char second = 0;
    char text[128] = {};
    int error = 0;
    for (;;) {
        if (IsStopping())
            return 3;
        if (platform::NowSeconds() - t0 > kPinStateLimitSeconds)
            return 3;
        // Through the interface table, as a host call would go.
        if (static_cast<IDeviceMgr*>(this)->GetPinState(&state, &second, text, &error)) {
            if (state == dmp::kPinStatePin)
                return 0;
            if (state == dmp::kPinStatePuk)
                return 2;
            return 1;
        }
        switch (error) {
        case dmp::kErrBusy:
            platform::SleepMsUnless(kPauseAfterBusyMs, m_bExiting);
            break;
        case dmp::kErrSimBusy:
            platform::SleepMsUnless(kPauseAfterNotReadyMs, m_bExiting);
            break;
        case dmp::kErrNoDevice:
        default:
            return 1;
        }
    }
}

bool CDeviceMgrImpl::OtkslAutoCheck()
{
    // On only for exactly "y"; read anew at every check.
    if (ReadCustomize(L"otksl_auto_check") != L"y")
        return false;
    IUniComm* comm = CommandFace();
    if (!comm)
        return false;
    int lockState = 0;
    unsigned char flag = 0;
    int error = 0;
    if (!comm->AutoCheckSimLock(&lockState, &flag, &error))
        return false;
    if (lockState != 1 && lockState != 2)
        return false;

    m_bPinPending.store(true);
    DevInitEvent(NOTIFY_PHASE_END, 0);
    if (IsStopping())
        return false;
    // A subscriber writes 1 into the answer word to have the modem restarted.
    int32_t restartAnswer = 0;
    DevInitEvent(NOTIFY_SIM_LOCKED, reinterpret_cast<intptr_t>(&restartAnswer));
    return restartAnswer == 1 && RestartDevice();
}
