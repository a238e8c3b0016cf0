// The subscriber lists of the device manager and their fan-outs: the device
// events to the event subscribers (EventCallback) and the initialisation
// notices to the init subscribers (DevInitEvent). A subscriber may register
// or remove subscribers, itself included, while it is called.
#include "DeviceMgrImpl.h"

#include <cstdio>

namespace {

// Marks a walk over a subscriber list; when the outermost walk ends, the
// entries nulled by removals during the walk are dropped.
template <class T>
class SubscriberWalk {
public:
    SubscriberWalk(std::list<T*>& list, int& walks, bool& nulled) : m_list(list), m_walks(walks), m_nulled(nulled)
    {
        ++m_walks;
    }
    ~SubscriberWalk()
    {
        if (--m_walks == 0 && m_nulled) {
            m_list.remove(nullptr);
            m_nulled = false;
        }
    }
    SubscriberWalk(const SubscriberWalk&) = delete;
    SubscriberWalk& operator=(const SubscriberWalk&) = delete;

private:
    std::list<T*>& m_list;
    int& m_walks;
    bool& m_nulled;
};

// Removes every entry equal to the subscriber; during a walk the entries are
// nulled instead, so that the walk's position stays valid.
template <class T>
void RemoveSubscriber(std::list<T*>& list, int walks, bool& nulled, T* subscriber)
{
    if (walks == 0) {
        list.remove(subscriber);
        return;
    }
    for (T*& entry : list) {
        if (entry == subscriber) {
            entry = nullptr;
            nulled = true;
        }
    }
}

} // namespace

void CDeviceMgrImpl::EventCallback(int code, void* data)
{
    try {
        JMutexAutoLock lock(m_callbackMutex);
        SubscriberWalk<IDeviceMgrEvent> walk(m_lstCallbacks, m_nCallbackWalks, m_bCallbacksNulled);
        // Entries appended by a subscriber during the walk are reached too.
        for (auto it = m_lstCallbacks.begin(); it != m_lstCallbacks.end(); ++it) {
            if (m_bExiting.load(std::memory_order_acquire))
                break;
            if (IDeviceMgrEvent* subscriber = *it)
                subscriber->OnDeviceMgrEvent(code, data);
        }
    } catch (...) {
        // The walk ends at the failing subscriber; the lock is already free.
        Log(2, __LINE__, "EventCallback exception!");
    }
}

void CDeviceMgrImpl::DevInitEvent(int enNotify, intptr_t data)
{
    JMutexAutoLock lock(m_initCallbackMutex);
    char text[64];
    std::snprintf(text, sizeof(text), "To Call OnDeviceInitializeEvent: enNotify = %d", enNotify);
    LogOrTrace("DevInitEvent", 4, __LINE__, text);
    // A subscriber's exception is not caught here: it reaches the caller and
    // the lock is released on the way out.
    SubscriberWalk<IDeviceInitializeEvent> walk(m_lstInitCallbacks, m_nInitCallbackWalks, m_bInitCallbacksNulled);
    for (auto it = m_lstInitCallbacks.begin(); it != m_lstInitCallbacks.end(); ++it) {
        if (m_bExiting.load())
            break;
        IDeviceInitializeEvent* subscriber = *it;
        if (!subscriber)
            continue;
        const bool answer = subscriber->OnDeviceInitializeEvent(enNotify, data);
        if (enNotify == NOTIFY_CODE_STILL_ASKED && !answer) {
            // The subscriber lets the initialisation go on without a code.
            m_nSimState.store(SIM_STATE_NONE);
            m_bPinPending.store(false);
            StartCompleteThread();
        }
    }
}

void CDeviceMgrImpl::RegisterDeviceCallback(IDeviceMgrEvent* callback)
{
    if (!callback)
        return;
    try {
        JMutexAutoLock lock(m_callbackMutex);
        m_lstCallbacks.push_back(callback);
    } catch (...) {
        Log(2, __LINE__, "RegisterDeviceCallback exception!");
    }
}

void CDeviceMgrImpl::UnRegisterDeviceCallback(IDeviceMgrEvent* callback)
{
    if (!callback)
        return;
    try {
        JMutexAutoLock lock(m_callbackMutex);
        RemoveSubscriber(m_lstCallbacks, m_nCallbackWalks, m_bCallbacksNulled, callback);
    } catch (...) {
        Log(2, __LINE__, "UnRegisterDeviceCallback exception!");
    }
}

bool CDeviceMgrImpl::RegisterInitCallback(IDeviceInitializeEvent* callback)
{
    if (!callback)
        return false;
    try {
        JMutexAutoLock lock(m_initCallbackMutex);
        m_lstInitCallbacks.push_back(callback);
    } catch (...) {
        // Not stored (no memory): the subscriber would never be called.
        Log(2, __LINE__, "RegisterInitCallback exception!");
        return false;
    }
    return true;
}

bool CDeviceMgrImpl::UnRegisterInitCallback(IDeviceInitializeEvent* callback)
{
    if (!callback)
        return false;
    try {
        JMutexAutoLock lock(m_initCallbackMutex);
        RemoveSubscriber(m_lstInitCallbacks, m_nInitCallbackWalks, m_bInitCallbacksNulled, callback);
    } catch (...) {
        Log(2, __LINE__, "UnRegisterInitCallback exception!");
    }
    return true;
}
