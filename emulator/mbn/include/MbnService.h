// The Mobile Broadband service: its interfaces, each with a SIM card of the
// emulator's card model (emulator/simcard), the sinks advised on its
// interface managers, and the COM objects it hands out (interface and
// connection managers with their connection points, interfaces, PIN
// managers, PINs, connections). PIN requests return at once and complete
// later on the host's service thread, to every IMbnPinEvents sink; arrivals
// and removals go the same way to the IMbnInterfaceManagerEvents sinks.
// Objects of an interface that went away answer with failures.
//
// One service per host: the emulated operating system and the in-process
// server of the Windows tests each make one, with their IMbnServiceHost.
// Every call is thread-safe; none calls a sink or hook while it holds the
// service's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "MbnRequest.h"
#include "MbnServiceHost.h"
#include "SimCard.h"

namespace emumbn {

// How the service treats the requests of one interface.
struct MbnBehaviour {
    HRESULT getPinResult = S_OK;  // failure: IMbnPinManager::GetPin answers it
    HRESULT requestResult = S_OK; // non-zero: the IMbnPin call fails at once with it
    bool completes = true;        // false: the request is accepted but never completed
    // The completion carries this status and count (the card still answers).
    std::optional<PinCompletion> forced;
    // This interface is removed (its removal delivered) before the completion.
    std::wstring removeOnRequest;
};

// Failures of the managers' lists.
struct MbnListFaults {
    bool failGetInterfaces = false;
    bool failGetConnections = false;
};

// The last IMbnPin request call, as it came (also one that was refused).
struct MbnRequestRecord {
    std::optional<PinOperation> operation;
    int pinType = 0;
    std::optional<std::wstring> code; // absent: a null text
    std::optional<std::wstring> newCode;
    std::wstring interfaceId;
};

struct MbnServiceCounters {
    int64_t advisedSinks = 0; // now
    int64_t advises = 0;      // totals since the last ResetTotals
    int64_t unadvises = 0;
    int64_t pinRequests = 0; // accepted
    int64_t completionsSent = 0;
    int64_t removalsSent = 0;
};

class CServiceState;

class CMbnService {
public:
    explicit CMbnService(IMbnServiceHost& host);
    ~CMbnService();
    CMbnService(const CMbnService&) = delete;
    CMbnService& operator=(const CMbnService&) = delete;

    // New managers with one reference, for the caller.
    IUnknown* NewInterfaceManager();
    IUnknown* NewConnectionManager();

    // A new interface's arrival is delivered; an existing one gets a new card.
    void AddInterface(const std::wstring& id, const emudev::SimCardConfig& card);
    // The removal is delivered on the service thread; an unknown id is ignored.
    void RemoveInterface(const std::wstring& id);
    void SetBehaviour(const std::wstring& id, const MbnBehaviour& behaviour);
    // Reads the interface's card (under the service's lock); false: no such interface.
    bool ReadCard(const std::wstring& id, const std::function<void(const emudev::CSimCard&)>& read) const;
    void SetPinRequestHook(PinRequestHook hook);
    // Called inside IConnectionPoint::Unadvise (tests use it to hold a worker).
    void SetUnadviseHook(std::function<void()> hook);
    void SetListFaults(const MbnListFaults& faults);
    // Forgets the interfaces, hooks, list faults and the last request; sinks
    // stay with their connection points.
    void Clear();
    // Releases every advised sink.
    void ForgetSinks();

    MbnRequestRecord LastRequest() const;
    MbnServiceCounters Counters() const;
    void ResetTotals();

private:
    std::unique_ptr<CServiceState> m_pState;
};

} // namespace emumbn
