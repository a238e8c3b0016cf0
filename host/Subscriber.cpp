/*
 * Turns the plug-in's callbacks into HostRecords and passes them, in order of arrival, through a
 * mutex-guarded queue to the thread that calls Pop. A callback copies the data it needs before it
 * returns and does not wait for the consumer. When a record cannot be built or stored, the lost
 * counter rises and the callback still gives its usual answer.
 */
#include "Subscriber.h"

#include <chrono>
#include <cstring>

#include "Names.h"

namespace host {

void CRecordQueue::Push(HostRecord record) noexcept
{
    try {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lstRecords.push_back(std::move(record));
        }
        // Notified after the lock is released, so the woken thread does not run into a held mutex.
        m_cvReady.notify_one();
    } catch (...) {
        CountLost();
    }
}

bool CRecordQueue::Pop(HostRecord& record, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is tested before waiting and after each wake-up, so an earlier Push is not
    // missed and a spurious wake-up is ignored. On false, record is untouched.
    if (!m_cvReady.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_lstRecords.empty(); }))
        return false;
    record = std::move(m_lstRecords.front());
    m_lstRecords.pop_front();
    return true;
}

bool CHostSubscriber::OnDeviceMgrEvent(int code, void* data)
try {
    HostRecord record;
    record.kind = HostRecord::Kind::Event;
    record.nCode = code;
    if (code == kEventSimState && data)
        record.nSimState = *static_cast<const int*>(data);
    m_queue.Push(std::move(record));
    return true;
} catch (...) {
    m_queue.CountLost();
    return true;
}

bool CHostSubscriber::OnDeviceInitializeEvent(int enNotify, intptr_t data)
{
    // The restart answer of notice 19 is given even when the record is lost.
    if (enNotify == kNoticeSimLocked && data && m_bAcceptRestart)
        *reinterpret_cast<int*>(data) = 1; // yes, restart the modem
    try {
        HostRecord record;
        record.kind = HostRecord::Kind::Notice;
        record.nCode = enNotify;
        if (enNotify == kNoticeDeviceList && data) {
            IDeviceInfo* list = reinterpret_cast<IDeviceInfo*>(data);
            if (list->MoveFirst()) {
                do {
                    const char* id = list->GetDeviceId();
                    // At most 64 devices are copied and at most 128 bytes of an id are read, which
                    // bounds the walk; a null id becomes an empty string.
                    record.lstDevices.emplace_back(list->GetPort(),
                                                   id ? std::string(id, strnlen(id, 128)) : std::string());
                } while (list->MoveNext() && record.lstDevices.size() < 64);
            }
        }
        // The same condition as the write above, so the record tells the answer really given.
        record.bRestartAccepted = enNotify == kNoticeSimLocked && data && m_bAcceptRestart;
        m_queue.Push(std::move(record));
    } catch (...) {
        m_queue.CountLost();
    }
    return true; // notice 15: the user is asked for the code
}

int CHostSubscriber::OnMultiDeviceEvent(int event, IMultiDeviceInfo* info)
try {
    HostRecord record;
    record.kind = HostRecord::Kind::MultiEvent;
    record.nCode = event;
    if (event == dmp::kMultiEventChanged && info) {
        const char* name = info->GetDeviceName();
        if (name)
            record.strText.assign(name, strnlen(name, 128));
    }
    m_queue.Push(std::move(record));
    return dmp::kMultiAnswerAgree; // agree to every device
} catch (...) {
    m_queue.CountLost();
    return dmp::kMultiAnswerAgree;
}

} // namespace host
