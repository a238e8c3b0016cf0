// Access to the Mobile Broadband API: a COM worker thread with the API's
// managers and the modem's interface, chosen by its network adapter. The
// PIN operations on that interface are CMbnPin's (MbnPin.h).
//
// Life of the object: created with new, StartWorker once, then SelectDevice
// and the operations from the device manager's threads; StopWorker hands
// the object to its worker, which destroys it on the thread that created the
// API objects. The caller must not touch the object after StopWorker.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "MbnApi.h"
#include "MbnEvents.h"
#include "Platform/ComPtr.h"

class CMbnBase {
public:
    CMbnBase();
    virtual ~CMbnBase();
    CMbnBase(const CMbnBase&) = delete;
    CMbnBase& operator=(const CMbnBase&) = delete;

    // Table order: destructor, StopWorker, InitOnWorker, UninitEvents.
    virtual int32_t StopWorker();
    virtual HRESULT InitOnWorker();
    virtual int32_t UninitEvents();

    // Starts the worker and waits until it has run InitOnWorker. A failure
    // when the events or the thread cannot be created or COM cannot be
    // initialised on the worker.
    HRESULT StartWorker();

    HRESULT InitInterfaceMgr();
    HRESULT InitConnectionMgr();
    HRESULT AdviseConnectionPoint(IUnknown* source, REFIID iid, IUnknown* sink, IConnectionPoint** point,
                                  DWORD* cookie);
    HRESULT AdviseInterfaceMgrEvents();
    HRESULT UnadviseInterfaceMgrEvents();

    // Finds the USB network adapter by its display name and keeps its
    // NetCfgInstanceId as the modem's interface id.
    bool SelectDevice(const wchar_t* displayName);
    std::string GetInterfaceId() const;

    // The element of the array (interfaces or connections) whose id equals
    // the modem's interface id: *count 1 and *id the id, or *count 0.
    template <class T>
    HRESULT CopyArrayOfInterfaces(SAFEARRAY* array, LONG* count, BSTR* id);

    // The modem's interface and its connection; the caller releases them.
    HRESULT GetMbnInterface(IMbnInterface** mbnInterface);
    HRESULT GetMbnConnection(IMbnConnection** connection);

protected:
    platform::ComPtr<IMbnInterfaceManager> m_pMbnInterfaceManager;
    platform::ComPtr<IMbnConnectionManager> m_pMbnConnectionManager;
    DWORD m_dwCookie = 0;
    CMbnInterfaceManagerEvents* m_pMbnInterfaceManagerEvents = nullptr; // one owned reference
    platform::ComPtr<IConnectionPoint> m_pConnectionPoint;
    mutable std::mutex m_idMutex; // the id is written by SelectDevice and read by the sinks' threads
    std::string m_strInterfaceId;
    HANDLE m_hStarted = nullptr;
    HANDLE m_hStop = nullptr;
    HANDLE m_hExited = nullptr;
    HANDLE m_hThread = nullptr;

private:
    static DWORD WorkerThread(void* argument);
    void DropRemovalSink();

    HANDLE m_hWorkerExited = nullptr; // the worker's own handle of m_hExited
    HRESULT m_hrWorker = S_OK;        // set by the worker before it signals m_hStarted
};
