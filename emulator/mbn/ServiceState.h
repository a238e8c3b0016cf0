// The service's state and the work its objects share: which interfaces are
// present, the advised sinks, the acceptance of PIN requests and the
// deliveries to the sinks. One mutex guards it; nothing calls a sink, a
// hook or the host while it is held. The state outlives every object it
// hands out (each host keeps its service for the life of the process).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "MbnService.h"

namespace emumbn {

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(1168); // ERROR_NOT_FOUND: the interface is gone

class CServiceState {
public:
    explicit CServiceState(IMbnServiceHost& host) : m_host(host) {}
    IMbnServiceHost& Host() { return m_host; }

    // ---- Interfaces.
    void AddInterface(const std::wstring& id, const emudev::SimCardConfig& card);
    void RemoveInterface(const std::wstring& id);
    void SetBehaviour(const std::wstring& id, const MbnBehaviour& behaviour);
    bool ReadCard(const std::wstring& id, const std::function<void(const emudev::CSimCard&)>& read);
    bool IsPresent(const std::wstring& id);
    std::vector<std::wstring> PresentIds();
    bool ListFails(bool connections);
    // S_OK, kNotFound, or the failure the behaviour gives GetPin.
    HRESULT PinObjectResult(const std::wstring& id);

    // ---- Sinks of the connection points (owner: the point).
    DWORD AddSink(const IID& iid, IUnknown* sink, const void* owner);
    IUnknown* TakeSink(const void* owner, DWORD cookie); // null: not advised there
    std::vector<IUnknown*> TakeSinksOf(const void* owner);
    void RunUnadviseHook();

    // ---- PIN requests.
    void Record(const MbnRequestRecord& record);
    // S_OK with the request filled in and counted, or the refusal.
    HRESULT Accept(PinRequest& request);
    // The request's work on the service thread: the hook, the removal the
    // behaviour asks for, the card's answer, then (a task of its own) the
    // completion to every PIN sink. Holds a reference on the pin until done.
    void Complete(IMbnPin* pin, const PinRequest& request);

    // ---- Arrival and removal notices to the interface-manager sinks.
    void NotifyArrival(const std::wstring& id);
    void NotifyRemoval(const std::wstring& id);

    // ---- Control of the host.
    void SetPinRequestHook(PinRequestHook hook);
    void SetUnadviseHook(std::function<void()> hook);
    void SetListFaults(const MbnListFaults& faults);
    void Clear();
    std::vector<IUnknown*> TakeAllSinks();
    MbnRequestRecord LastRequest();
    MbnServiceCounters Counters();
    void ResetTotals();

private:
    struct InterfaceEntry {
        std::wstring id;
        emudev::CSimCard card;
        MbnBehaviour behaviour;
    };
    struct SinkEntry {
        IID iid;
        DWORD cookie;
        IUnknown* sink;    // one reference, held until unadvised
        const void* owner; // the connection point
    };

    InterfaceEntry* Find(const std::wstring& id);
    // The advised sinks of one notification interface, a reference each.
    std::vector<IUnknown*> SinksFor(const IID& iid);
    template <class Call>
    void NotifyInterfaceSinks(const std::wstring& id, Call call);
    void Deliver(IMbnPin* pin, const PinRequest& request, const PinCompletion& completion, MBN_PIN_STATE pinState);

    IMbnServiceHost& m_host;
    std::mutex m_mutex;
    std::vector<InterfaceEntry> m_lstInterfaces; // in arrival order
    std::vector<SinkEntry> m_lstSinks;
    DWORD m_nNextCookie = 1;
    ULONG m_nNextRequest = 1;
    MbnListFaults m_faults;
    PinRequestHook m_pinHook;
    std::function<void()> m_unadviseHook;
    MbnRequestRecord m_lastRequest;
    std::atomic<int64_t> m_nAdvisedSinks{0}, m_nAdvises{0}, m_nUnadvises{0}, m_nPinRequests{0}, m_nCompletionsSent{0},
        m_nRemovalsSent{0};
};

} // namespace emumbn
