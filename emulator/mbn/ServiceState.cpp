/*
 * Keeps the service's interfaces and sinks under one lock and turns a PIN request into callbacks.
 * A request goes through Accept, which numbers it, then Complete, which consults the hook and the
 * card and posts a task that runs Deliver. Arrivals and removals change the list first and then
 * post a notice. Work that leaves this class follows one pattern: copy what is needed under the
 * lock, let go of the lock, then call out. Sinks are copied with a reference each, so one
 * unadvised meanwhile stays alive until its call returns.
 */
#include "ServiceState.h"

#include "InterfaceObject.h"
#include "SimCardMbn.h"
#include "Utf8Text.h"

namespace emumbn {
namespace {

// Entering a PIN is a verification to the card model. Enter leaves the switch and shares the final
// return, which also gives a result for a value outside the enumeration.
emudev::PinOp CardOperationOf(PinOperation operation)
{
    switch (operation) {
    case PinOperation::Enable:
        return emudev::PinOp::Enable;
    case PinOperation::Disable:
        return emudev::PinOp::Disable;
    case PinOperation::Change:
        return emudev::PinOp::Change;
    case PinOperation::Unblock:
        return emudev::PinOp::Unblock;
    case PinOperation::Enter:
        break;
    }
    return emudev::PinOp::Verify;
}

// Gives back the references SinksFor took when the calls to the sinks cannot be made.
void Release(const std::vector<IUnknown*>& sinks)
{
    for (IUnknown* sink : sinks)
        sink->Release();
}

} // namespace

// ---- Interfaces.

CServiceState::InterfaceEntry* CServiceState::Find(const std::wstring& id)
{
    // The caller must hold m_mutex and drop the pointer before unlocking: adding or erasing an
    // interface can move the entries.
    for (InterfaceEntry& entry : m_lstInterfaces)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

void CServiceState::AddInterface(const std::wstring& id, const emudev::SimCardConfig& card)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A known id gets a fresh card but keeps its behaviour and its place in the list. The
        // return skips NotifyArrival, so the sinks hear of an id once, not again on each card
        // change.
        if (InterfaceEntry* existing = Find(id)) {
            existing->card = emudev::CSimCard(card);
            return;
        }
        m_lstInterfaces.push_back(InterfaceEntry{id, emudev::CSimCard(card), MbnBehaviour()});
    }
    // Posted after the lock is gone, because the host takes a lock of its own to queue the task.
    NotifyArrival(id);
}

void CServiceState::RemoveInterface(const std::wstring& id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_lstInterfaces.begin();
        while (it != m_lstInterfaces.end() && it->id != id)
            ++it;
        // An unknown id ends here, so no removal notice goes out for an interface that was not in
        // the list.
        if (it == m_lstInterfaces.end())
            return;
        m_lstInterfaces.erase(it);
    }
    // The entry is already erased when the notice is queued, so a sink that lists the interfaces
    // from its callback no longer finds this one, unless it was added again.
    NotifyRemoval(id);
}

void CServiceState::SetBehaviour(const std::wstring& id, const MbnBehaviour& behaviour)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (InterfaceEntry* entry = Find(id))
        entry->behaviour = behaviour;
}

bool CServiceState::ReadCard(const std::wstring& id, const std::function<void(const emudev::CSimCard&)>& read)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const InterfaceEntry* entry = Find(id);
    if (!entry)
        return false;
    // The callback runs with the mutex held, so the card cannot change under it. It must not call
    // back into this object: the mutex is not recursive.
    read(entry->card);
    return true;
}

bool CServiceState::IsPresent(const std::wstring& id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Find(id) != nullptr;
}

std::vector<std::wstring> CServiceState::PresentIds()
{
    // The ids are a copy in arrival order; an interface may be gone by the time the caller uses
    // its id.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::wstring> ids;
    for (const InterfaceEntry& entry : m_lstInterfaces)
        ids.push_back(entry.id);
    return ids;
}

bool CServiceState::ListFails(bool connections)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return connections ? m_faults.failGetConnections : m_faults.failGetInterfaces;
}

HRESULT CServiceState::PinObjectResult(const std::wstring& id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const InterfaceEntry* entry = Find(id);
    if (!entry)
        return kNotFound;
    // Only failure codes get through. A success code such as S_FALSE comes back as plain S_OK.
    return FAILED(entry->behaviour.getPinResult) ? entry->behaviour.getPinResult : S_OK;
}

// ---- Sinks.

DWORD CServiceState::AddSink(const IID& iid, IUnknown* sink, const void* owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const DWORD cookie = m_nNextCookie;
    // No AddRef here: the entry takes over a reference the caller holds. The cookie and the
    // counters move only after the insertion, so if it throws for lack of memory they are
    // unchanged. Cookies start at 1 and are not reused when a sink leaves.
    m_lstSinks.push_back(SinkEntry{iid, cookie, sink, owner});
    ++m_nNextCookie;
    ++m_nAdvisedSinks;
    ++m_nAdvises;
    return cookie;
}

IUnknown* CServiceState::TakeSink(const void* owner, DWORD cookie)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_lstSinks.begin(); it != m_lstSinks.end(); ++it) {
        // Both must match, so a cookie given out by one connection point does not remove a sink
        // through another.
        if (it->owner == owner && it->cookie == cookie) {
            // The list's reference passes to the caller, who releases it after the lock is gone; a
            // sink's last Release can run code that calls back in.
            IUnknown* sink = it->sink;
            m_lstSinks.erase(it);
            --m_nAdvisedSinks;
            ++m_nUnadvises;
            return sink;
        }
    }
    return nullptr;
}

std::vector<IUnknown*> CServiceState::TakeSinksOf(const void* owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<IUnknown*> taken;
    for (auto it = m_lstSinks.begin(); it != m_lstSinks.end();) {
        // A null owner matches every entry, which is how TakeAllSinks works. Sinks taken this way
        // lower the advised count but do not count as unadvises.
        if (owner && it->owner != owner) {
            ++it;
            continue;
        }
        taken.push_back(it->sink);
        it = m_lstSinks.erase(it);
        --m_nAdvisedSinks;
    }
    return taken;
}

std::vector<IUnknown*> CServiceState::TakeAllSinks()
{
    return TakeSinksOf(nullptr);
}

void CServiceState::RunUnadviseHook()
{
    // The hook runs from a copy and without the lock, so it may block for long or replace itself
    // while other threads go on using the service.
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hook = m_unadviseHook;
    }
    if (hook)
        hook();
}

std::vector<IUnknown*> CServiceState::SinksFor(const IID& iid)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<IUnknown*> sinks;
    sinks.reserve(m_lstSinks.size()); // before any reference is taken
    for (const SinkEntry& entry : m_lstSinks) {
        if (entry.iid == iid) {
            entry.sink->AddRef();
            sinks.push_back(entry.sink);
        }
    }
    return sinks;
}

// ---- PIN requests.

void CServiceState::Record(const MbnRequestRecord& record)
{
    // Kept apart from Accept, so that a refused request can be recorded too.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastRequest = record;
}

HRESULT CServiceState::Accept(PinRequest& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const InterfaceEntry* entry = Find(request.interfaceId);
    if (!entry)
        return kNotFound;
    // Any code other than S_OK refuses the request, success codes included.
    if (entry->behaviour.requestResult != S_OK)
        return entry->behaviour.requestResult;
    // Refused requests use up no number: accepted, refused, accepted gives ids 1 and 2, and a
    // request count of 2.
    request.requestId = m_nNextRequest++;
    ++m_nPinRequests;
    return S_OK;
}

void CServiceState::Complete(IMbnPin* pin, const PinRequest& request)
{
    // The lock is taken three times, not held throughout, because the hook and RemoveInterface
    // both run between and need it free.
    PinRequestHook hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hook = m_pinHook;
    }
    std::optional<PinCompletion> answer;
    if (hook)
        answer = hook(request);
    std::wstring removal;
    {
        // The behaviour is read after the hook, so a change the hook makes already applies to this
        // request.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (const InterfaceEntry* entry = Find(request.interfaceId))
            removal = entry->behaviour.removeOnRequest;
    }
    if (!removal.empty())
        RemoveInterface(removal);
    MBN_PIN_STATE pinState = MBN_PIN_STATE_NONE;
    bool deliver = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Looked up afresh: the hook or the removal above may have taken the request's own
        // interface away. In that case nothing is delivered and the card is not asked.
        InterfaceEntry* entry = Find(request.interfaceId);
        if (entry && entry->behaviour.completes) {
            deliver = true;
            // The card carries out the request even if its answer is then overridden, so its
            // attempt counts still move and the PIN state always comes from it.
            const emudev::MbnCardAnswer card =
                emudev::AnswerMbnRequest(entry->card, CardOperationOf(request.operation), request.pinType,
                                         emudev::ToUtf8(request.code), emudev::ToUtf8(request.newCode));
            pinState = card.pinState;
            // The hook's answer wins, then the forced one, then the card's. With no hook answer
            // and a forced failure showing 2 attempts, the sinks get that failure and 2, beside
            // the card's own PIN state.
            if (!answer)
                answer = entry->behaviour.forced.value_or(PinCompletion{card.hrStatus, card.nAttemptsRemaining});
        }
    }
    if (!deliver) {
        pin->Release();
        return;
    }
    // Delivered as a task of its own, after whatever the hook and the
    // removal queued.
    try {
        m_host.Post([this, pin, request, completion = *answer, pinState] {
            try {
                Deliver(pin, request, completion, pinState);
            } catch (...) {
                // Not delivered (no memory): the request never completes.
            }
            pin->Release();
        });
    } catch (...) {
        pin->Release(); // no memory for the completion: the request never completes
    }
}

void CServiceState::Deliver(IMbnPin* pin, const PinRequest& request, const PinCompletion& completion,
                            MBN_PIN_STATE pinState)
{
    // The sinks are those advised at delivery, not at the time of the request. They are not
    // filtered by interface or PIN, so a sink has to compare the request id.
    const std::vector<IUnknown*> sinks = SinksFor(IID_IMbnPinEvents);
    MBN_PIN_INFO info{pinState, static_cast<MBN_PIN_TYPE>(request.pinType), completion.attemptsRemaining};
    for (IUnknown* unknown : sinks) {
        auto* sink = static_cast<IMbnPinEvents*>(unknown);
        ++m_nCompletionsSent; // counted first: the sink may end its caller's wait
        switch (request.operation) {
        case PinOperation::Enable:
            sink->OnEnableComplete(pin, &info, request.requestId, completion.status);
            break;
        case PinOperation::Disable:
            sink->OnDisableComplete(pin, &info, request.requestId, completion.status);
            break;
        case PinOperation::Enter:
            sink->OnEnterComplete(pin, &info, request.requestId, completion.status);
            break;
        case PinOperation::Change:
            sink->OnChangeComplete(pin, &info, request.requestId, completion.status);
            break;
        case PinOperation::Unblock:
            sink->OnUnblockComplete(pin, &info, request.requestId, completion.status);
            break;
        }
        sink->Release();
    }
}

// ---- Notices.

template <class Call>
void CServiceState::NotifyInterfaceSinks(const std::wstring& id, Call call)
{
    const std::vector<IUnknown*> sinks = SinksFor(IID_IMbnInterfaceManagerEvents);
    if (sinks.empty())
        return;
    IMbnInterface* subject = nullptr;
    try {
        // One object serves all sinks and is made only when there is one to tell. It is built from
        // the id alone, so it can also stand for an interface already removed.
        subject = new CInterfaceObject(*this, id);
    } catch (...) {
        Release(sinks);
        throw;
    }
    for (IUnknown* unknown : sinks) {
        call(static_cast<IMbnInterfaceManagerEvents*>(unknown), subject);
        unknown->Release();
    }
    // A sink that wants to keep the interface needs its own reference; this one ends with the
    // notice.
    subject->Release();
}

void CServiceState::NotifyArrival(const std::wstring& id)
{
    // The id is captured by value, since the caller's string may be gone when the task runs.
    m_host.Post([this, id] {
        NotifyInterfaceSinks(
            id, [](IMbnInterfaceManagerEvents* sink, IMbnInterface* subject) { sink->OnInterfaceArrival(subject); });
    });
}

void CServiceState::NotifyRemoval(const std::wstring& id)
{
    m_host.Post([this, id] {
        NotifyInterfaceSinks(id, [this](IMbnInterfaceManagerEvents* sink, IMbnInterface* subject) {
            ++m_nRemovalsSent; // counted first: the sink may end its caller's wait
            sink->OnInterfaceRemoval(subject);
        });
    });
}

// ---- Control.

void CServiceState::SetPinRequestHook(PinRequestHook hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pinHook = std::move(hook);
}

void CServiceState::SetUnadviseHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_unadviseHook = std::move(hook);
}

void CServiceState::SetListFaults(const MbnListFaults& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = faults;
}

void CServiceState::Clear()
{
    PinRequestHook oldHook;
    std::function<void()> oldUnadvise;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lstInterfaces.clear();
        m_faults = MbnListFaults();
        m_lastRequest = MbnRequestRecord();
        oldHook = std::move(m_pinHook);
        oldUnadvise = std::move(m_unadviseHook);
        // A moved-from std::function has no specified content, so both hooks are emptied
        // explicitly.
        m_pinHook = nullptr;
        m_unadviseHook = nullptr;
    }
    // The old hooks go here, outside the lock: what they hold may call back.
}

MbnRequestRecord CServiceState::LastRequest()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastRequest;
}

MbnServiceCounters CServiceState::Counters()
{
    // Read without the lock: each counter is atomic, but the set is not one snapshot while
    // requests are under way.
    MbnServiceCounters out;
    out.advisedSinks = m_nAdvisedSinks;
    out.advises = m_nAdvises;
    out.unadvises = m_nUnadvises;
    out.pinRequests = m_nPinRequests;
    out.completionsSent = m_nCompletionsSent;
    out.removalsSent = m_nRemovalsSent;
    return out;
}

void CServiceState::ResetTotals()
{
    // The advised-sink count is left out because it tells the present state; zeroing it would send
    // it negative when a remaining sink leaves.
    for (std::atomic<int64_t>* total :
         {&m_nAdvises, &m_nUnadvises, &m_nPinRequests, &m_nCompletionsSent, &m_nRemovalsSent})
        *total = 0;
}

} // namespace emumbn
