// The end of a device's initialisation: the wait for the SIM, the ready
// flag set and event 20509 sent, on the init thread or the completion
// thread.
#include "DeviceMgrImpl.h"

#include "Platform/Clock.h"

namespace {

// How long CompleteDeviceInit waits for the SIM, and its pauses.
constexpr int64_t kSimReadyLimitSeconds = 60;
constexpr uint32_t kSimReadyPauseMs = 2000;
constexpr uint32_t kSimNotReadyPauseMs = 2000;

} // namespace

void CDeviceMgrImpl::StartCompleteThread()
{
    if (m_bExiting.load())
        return;
    if (m_threadCompleteInit.StartThread(this, &CDeviceMgrImpl::CompleteDeviceInitThread) != 0)
        Log(2, __LINE__, "StartInitDeviceThread StartThread false!");
}

void CDeviceMgrImpl::CompleteDeviceInitThread()
{
    // Called directly, on the init thread, CompleteDeviceInit lets failures
    // reach the initialisation's own handler; here they end on this thread.
    try {
        CompleteDeviceInit();
    } catch (...) {
        Log(2, __LINE__, "CompleteDeviceInit exception!");
    }
}

void CDeviceMgrImpl::CompleteDeviceInit()
{
    DevInitEvent(NOTIFY_PHASE_BEGIN, 0);

    bool ready = false;
    const int64_t start = platform::NowSeconds();
    while (!IsStopping() && platform::NowSeconds() - start <= kSimReadyLimitSeconds) {
        ICheckSimRequire* sim = GetCheckSimRequireInstance();
        if (!sim)
            break; // nothing to ask
        if (sim->IsSimReady()) {
            ready = true;
            break;
        }
        platform::SleepMsUnless(kSimReadyPauseMs, m_bExiting);
    }
    if (!ready && m_bDevicePresent.load()) {
        DevInitEvent(NOTIFY_SIM_NOT_READY, 0);
        platform::SleepMsUnless(kSimNotReadyPauseMs, m_bExiting);
    }

    DevInitEvent(NOTIFY_PHASE_END, 0);
    SetReadyFlag(true);
    m_bPinPending.store(false);
    EventCallback(EVT_INIT_COMPLETE, nullptr);
    // The state is handed over as a plain int that lives for the call.
    int simState = m_nSimState.load();
    if (simState == SIM_STATE_NONE)
        EventCallback(EVT_SIM_STATE, &simState);
}
