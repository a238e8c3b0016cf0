// The host's subscriber to the device manager (notices and device events)
// and to the multi-device manager. Callbacks arrive on the plug-in's threads;
// they copy what they carry into records for the host's main loop and return
// at once. Nothing they meet is thrown back into the plug-in's threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DeviceInfo.h"
#include "DeviceMgr.h"
#include "MultiDeviceMgr.h"
#include "OutOfMemory.h"

namespace host {

struct HostRecord {
    enum class Kind { Notice, Event, Notify, MultiEvent, Input, InputEnd };
    Kind kind = Kind::Notice;
    int nCode = 0;
    std::vector<std::pair<int, std::string>> lstDevices; // notice 12: port, device id
    int nSimState = -1;                                  // event 20507
    std::string strText;                                 // notify target, device name, input line
    bool bRestartAccepted = false;                       // notice 19
    bool bTooLong = false;                               // input: the line was too long and is dropped
};

class CRecordQueue {
public:
    // Never throws: a record that cannot be stored (no memory) is counted.
    void Push(HostRecord record) noexcept;
    // Waits up to timeoutMs for a record.
    bool Pop(HostRecord& record, int timeoutMs);
    // A record that could not even be built.
    // A record lost is memory that ran out: the run is stopped (OutOfMemory.h).
    void CountLost() noexcept
    {
        ++m_nLost;
        NoteMemoryRanOut();
    }
    int Lost() const { return m_nLost; }

private:
    std::atomic<int> m_nLost{0};
    std::mutex m_mutex;
    std::condition_variable m_cvReady;
    std::deque<HostRecord> m_lstRecords;
};

class CHostSubscriber : public IDeviceMgrEvent, public IDeviceInitializeEvent, public IMultiDeviceEvent {
public:
    CHostSubscriber(CRecordQueue& queue, bool acceptRestart) : m_queue(queue), m_bAcceptRestart(acceptRestart) {}

    bool OnDeviceMgrEvent(int code, void* data) override;
    bool OnDeviceInitializeEvent(int enNotify, intptr_t data) override;
    int OnMultiDeviceEvent(int event, IMultiDeviceInfo* info) override;

private:
    CRecordQueue& m_queue;
    bool m_bAcceptRestart;
};

} // namespace host
