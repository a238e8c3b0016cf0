// Reaches the device manager's internals for the tests of this directory.
#pragma once

#include "DeviceMgrImpl.h"

// Static forwarders that let a test set and read the manager's internal state from outside. Flags
// are written and read directly or through load(), while the two Start functions run one of the
// manager's own routines on the manager's own thread objects. A test can then follow that same
// thread through the running and stop-requested queries. No forwarder takes a lock, so the test
// has to order its accesses against the threads itself.
class CDeviceMgrImplTestAccess {
public:
    static void SetExiting(CDeviceMgrImpl& mgr, bool value) { mgr.m_bExiting = value; }
    static void SetDevicePresent(CDeviceMgrImpl& mgr, bool value) { mgr.m_bDevicePresent = value; }
    static void SetPinPending(CDeviceMgrImpl& mgr, bool value) { mgr.m_bPinPending = value; }
    static bool PinPending(CDeviceMgrImpl& mgr) { return mgr.m_bPinPending.load(); }
    static int SimState(CDeviceMgrImpl& mgr) { return mgr.m_nSimState.load(); }
    static bool Ready(CDeviceMgrImpl& mgr) { return mgr.m_bReady; }
    static IDetectDev* DetectDev(CDeviceMgrImpl& mgr) { return mgr.m_pDetectDev; }
    static bool ModuleLoaded(CDeviceMgrImpl& mgr) { return static_cast<bool>(mgr.m_hDetectDev); }
    static int StartCompletion(CDeviceMgrImpl& mgr)
    {
        return mgr.m_threadCompleteInit.StartThread(&mgr, &CDeviceMgrImpl::CompleteDeviceInit);
    }
    static bool CompletionRunning(CDeviceMgrImpl& mgr) { return mgr.m_threadCompleteInit.IsRunning(); }
    static bool CompletionStopRequested(CDeviceMgrImpl& mgr) { return mgr.m_threadCompleteInit.IsStopRequested(); }
    // The routine takes ownership of the record.
    static int StartInit(CDeviceMgrImpl& mgr, const PRODUCT_INFO* device)
    {
        return mgr.m_threadInitDev.StartThread(&mgr, &CDeviceMgrImpl::InitDevThreadProc, device);
    }
    static bool InitStopRequested(CDeviceMgrImpl& mgr) { return mgr.m_threadInitDev.IsStopRequested(); }
};
