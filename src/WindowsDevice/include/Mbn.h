// Access to the Mobile Broadband API: a COM worker thread with the API's
// managers (CMbnBase) and the SIM PIN operations on the modem's interface
// (CMbnPin).
//
// Life of the object: created with new, StartWorker once, then SelectDevice
// and the PIN operations from the device manager's threads; StopWorker hands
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

class CMbnPin : public CMbnBase {
public:
    CMbnPin();
    ~CMbnPin() override;

    HRESULT InitOnWorker() override;
    int32_t UninitEvents() override;

    // Each blocks until the completion, the removal of the modem's
    // interface, or 30 s. Codes: the PIN results of DeviceMgrPluginSdk.h.
    bool VerifyPin(unsigned char kind, const char* pin, unsigned char* attempts, int* code);
    bool ChangePin(unsigned char kind, const char* oldPin, const char* newPin, int* code);
    bool UnblockPin(unsigned char kind, const char* puk, const char* newPin, unsigned char* attempts, int* code);
    bool SetPinEnabled(unsigned char kind, const char* pin, int* code, int32_t enable);

    HRESULT GetPin(unsigned char kind, IMbnPin** pin);
    HRESULT AdvisePinEvents();
    HRESULT UnadvisePinEvents();

private:
    enum class Operation { Enter, Change, Unblock, Enable, Disable };
    bool Request(Operation operation, unsigned char kind, const char* text, const char* newText,
                 unsigned char* attempts, int* code);
    void DropPinSink();

    DWORD m_dwPinCookie = 0;
    CMbnPinEvents* m_pMbnPinEvents = nullptr; // one owned reference
    platform::ComPtr<IConnectionPoint> m_pPinConnectionPoint;
};
