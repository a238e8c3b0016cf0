// The one friend of the device manager in the tests: reaches its private
// flags, threads and steps. Every test program uses this class and no other
// of that name.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "DeviceMgrImpl.h"

class CDeviceMgrImplTestAccess {
public:
    // ---- state flags ----
    static bool Ready(CDeviceMgrImpl& m) { return m.IsReadyFlag(); }
    static void SetReady(CDeviceMgrImpl& m, bool v) { m.SetReadyFlag(v); }
    static bool PinPending(CDeviceMgrImpl& m) { return m.m_bPinPending.load(); }
    static void SetPinPending(CDeviceMgrImpl& m, bool v) { m.m_bPinPending.store(v); }
    static bool DevicePresent(CDeviceMgrImpl& m) { return m.m_bDevicePresent.load(); }
    static void SetDevicePresent(CDeviceMgrImpl& m, bool v) { m.m_bDevicePresent.store(v); }
    static bool Initializing(CDeviceMgrImpl& m) { return m.m_bInitializing.load(); }
    static void SetInitializing(CDeviceMgrImpl& m, bool v) { m.m_bInitializing.store(v); }
    static bool Exiting(CDeviceMgrImpl& m) { return m.m_bExiting.load(); }
    static void SetExiting(CDeviceMgrImpl& m, bool v) { m.m_bExiting.store(v); }
    static int EmuState(CDeviceMgrImpl& m) { return m.m_nSimState.load(); }
    static void SetSimState(CDeviceMgrImpl& m, int v) { m.m_nSimState.store(v); }

    // ---- the detection module and the device record ----
    static IDetectDev* DetectDev(CDeviceMgrImpl& m) { return m.m_pDetectDev; }
    static bool ModuleLoaded(CDeviceMgrImpl& m) { return static_cast<bool>(m.m_hDetectDev); }
    static CDeviceInfo& DeviceInfo(CDeviceMgrImpl& m) { return m.m_deviceInfo; }
    static size_t DeviceSubscriberCount(CDeviceMgrImpl& m)
    {
        JMutexAutoLock lock(m.m_callbackMutex);
        return m.m_lstCallbacks.size();
    }
    static size_t InitSubscriberCount(CDeviceMgrImpl& m)
    {
        JMutexAutoLock lock(m.m_initCallbackMutex);
        return m.m_lstInitCallbacks.size();
    }

    // ---- steps of the flows, called on the test's thread ----
    // The routine takes ownership of the list.
    static void DeviceChang(CDeviceMgrImpl& m, std::vector<PRODUCT_INFO>* devices) { m.DeviceChang(devices); }
    static void InitDevice(CDeviceMgrImpl& m, const PRODUCT_INFO* device) { m.InitDevice(device); }
    static int ActiveDevice(CDeviceMgrImpl& m, const PRODUCT_INFO* device) { return m.ActiveDevice(device); }
    static int DetectSim(CDeviceMgrImpl& m) { return m.DetectSim(); }
    static int DetectSimUsedPin(CDeviceMgrImpl& m) { return m.DetectSimUsedPin(); }
    static void CheckPin(CDeviceMgrImpl& m) { m.CheckPin(); }
    static void CompleteDeviceInit(CDeviceMgrImpl& m) { m.CompleteDeviceInit(); }
    static int WaitPinState(CDeviceMgrImpl& m) { return m.WaitPinState(); }
    static bool OtkslAutoCheck(CDeviceMgrImpl& m) { return m.OtkslAutoCheck(); }
    static void CheckSimLockThread(CDeviceMgrImpl& m) { m.CheckSimLockThread(); }

    // ---- worker threads ----
    static void StartCompleteThread(CDeviceMgrImpl& m) { m.StartCompleteThread(); }
    static void StartDeviceEventThread(CDeviceMgrImpl& m, int kind)
    {
        m.StartDeviceEventThread(kind, "DeviceEventThread StartThread false!");
    }
    static int StartCompletion(CDeviceMgrImpl& m)
    {
        return m.m_threadCompleteInit.StartThread(&m, &CDeviceMgrImpl::CompleteDeviceInit);
    }
    // The routine takes ownership of the record.
    static int StartInit(CDeviceMgrImpl& m, const PRODUCT_INFO* device)
    {
        return m.m_threadInitDev.StartThread(&m, &CDeviceMgrImpl::InitDevThreadProc, device);
    }
    static bool ArrivalThreadRunning(CDeviceMgrImpl& m) { return m.m_threadDeviceChang.IsRunning(); }
    static bool InitThreadRunning(CDeviceMgrImpl& m) { return m.m_threadInitDev.IsRunning(); }
    static bool InitStopRequested(CDeviceMgrImpl& m) { return m.m_threadInitDev.IsStopRequested(); }
    static bool CompleteThreadRunning(CDeviceMgrImpl& m) { return m.m_threadCompleteInit.IsRunning(); }
    static bool CompletionStopRequested(CDeviceMgrImpl& m) { return m.m_threadCompleteInit.IsStopRequested(); }
    static bool SimLockThreadRunning(CDeviceMgrImpl& m) { return m.m_threadCheckSimLock.IsRunning(); }
    static bool DeviceEventThreadRunning(CDeviceMgrImpl& m) { return m.m_threadDeviceEvent.IsRunning(); }
    // Any thread of the device flows: arrival, initialisation, completion,
    // device event (the SIM-lock check is not one of them).
    static bool FlowBusy(CDeviceMgrImpl& m)
    {
        return ArrivalThreadRunning(m) || InitThreadRunning(m) || CompleteThreadRunning(m) ||
               DeviceEventThreadRunning(m);
    }
    static bool AnyThreadRunning(CDeviceMgrImpl& m) { return FlowBusy(m) || SimLockThreadRunning(m); }

    // ---- PIN operations and the Mobile Broadband PIN object ----
    static std::atomic<int>& PinOpsInFlight(CDeviceMgrImpl& m) { return m.m_nPinOpsInFlight; }
    static void WaitForPinOpsInFlight(CDeviceMgrImpl& m) { m.WaitForPinOpsInFlight(); }
    static bool HasMbnPin(CDeviceMgrImpl& m)
    {
        JMutexAutoLock lock(m.m_mbnMutex);
        return m.m_pMbnPin != nullptr;
    }
    static JMutex& MbnMutex(CDeviceMgrImpl& m) { return m.m_mbnMutex; }
    static CMbnPin* SelectMbnPin(CDeviceMgrImpl& m) { return m.SelectMbnPin(); }
};
