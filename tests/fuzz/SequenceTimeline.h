// What the subscribers of the plug-in saw during one input of the sequence
// fuzzer, in one order, and the invariants checked as each item arrives:
//
// - no held-back event reaches a subscriber while the device is not ready:
//   readiness opens with event 20509 or the PIN prompt (notice 13) and
//   closes with a rejection (20102, 20106, 20510), an empty device list or a
//   new activation;
// - the notices of one initialisation come in their order: the PIN prompt
//   (13) right after an end of phase (16), 13 and "no code needed" (14)
//   only after the phase of work on the device began (0) in this
//   initialisation, and the completion's 20509 after 0 [9] 16;
// - a device event raised by the detection module as 20509 is never passed on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "DeviceMgr.h"

namespace seqfuzz {

[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "sequence fuzzer: invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// Set on the fuzzer's thread while it raises a device event: an event that
// reaches a subscriber then was passed on by OnDeviceEvent itself.
inline thread_local bool t_bRaising = false;

class RaiseScope {
public:
    RaiseScope() { t_bRaising = true; }
    ~RaiseScope() { t_bRaising = false; }
    RaiseScope(const RaiseScope&) = delete;
    RaiseScope& operator=(const RaiseScope&) = delete;
};

// Codes that OnDeviceEvent passes on only while the device is ready: all
// but arrival, rejection, switch, device list and completion.
inline bool IsHeldBack(int code)
{
    switch (code) {
    case 20101:
    case 20102:
    case 20105:
    case 20106:
    case 20107:
    case 20509:
    case 20510:
        return false;
    default:
        return true;
    }
}

class Timeline {
public:
    void Activated()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = false;
        m_bPhaseBegun = false;
        m_lstNotices.clear();
    }

    void EmptyListRaised()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = false;
    }

    void Notice(int enNotify)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bClosed)
            Fail("a notice after the plug-in was released");
        if (enNotify == 13 && (m_lstNotices.empty() || m_lstNotices.back() != 16))
            Fail("notice 13 without notice 16 right before it");
        if ((enNotify == 13 || enNotify == 14) && !m_bPhaseBegun)
            Fail("notice 13 or 14 before notice 0 of its initialisation");
        if (enNotify == 0)
            m_bPhaseBegun = true;
        if (enNotify == 13)
            m_bOpen = true;
        // The last few are enough for the order checks.
        if (m_lstNotices.size() >= 8)
            m_lstNotices.erase(m_lstNotices.begin());
        m_lstNotices.push_back(enNotify);
    }

    void Event(int code, void* data)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        CheckHeldBackLocked(code);
        if (code == 20102 || code == 20106 || code == 20510)
            m_bOpen = false;
        if (code == 20509) {
            // The completion announces with null data, after 0 [9] 16; a
            // device in use is announced with no notice at all.
            if (!data && !CompletionOrderOk())
                Fail("20509 of a completion not after notices 0 [9] 16");
            m_bOpen = true;
        }
    }

    // For every subscriber but the sentinel.
    void CheckHeldBack(int code)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        CheckHeldBackLocked(code);
    }

    void Close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosed = true;
    }

private:
    void CheckHeldBackLocked(int code) const
    {
        if (m_bClosed)
            Fail("an event after the plug-in was released");
        if (!t_bRaising)
            return;
        if (code == 20509)
            Fail("a 20509 from the detection module was passed on");
        if (IsHeldBack(code) && !m_bOpen)
            Fail("a held-back event reached a subscriber before the device was ready");
    }

    bool CompletionOrderOk() const
    {
        const size_t n = m_lstNotices.size();
        if (n < 2 || m_lstNotices[n - 1] != 16)
            return false;
        if (m_lstNotices[n - 2] == 0)
            return true;
        return n >= 3 && m_lstNotices[n - 2] == 9 && m_lstNotices[n - 3] == 0;
    }

    std::mutex m_mutex;
    bool m_bOpen = false;
    bool m_bPhaseBegun = false;
    bool m_bClosed = false;
    std::vector<int> m_lstNotices;
};

// A subscriber of both kinds. The sentinel, registered first and never
// removed, writes the timeline; the others, which the input adds and removes,
// check only that no held-back event reaches them early. m_bAnswer15 is the
// answer to notice 15 (false: go on without a code).
class Observer : public IDeviceMgrEvent, public IDeviceInitializeEvent {
public:
    Observer(Timeline& timeline, bool sentinel) : m_timeline(timeline), m_bSentinel(sentinel) {}

    bool OnDeviceMgrEvent(int code, void* data) override
    {
        if (m_bSentinel)
            m_timeline.Event(code, data);
        else
            m_timeline.CheckHeldBack(code);
        return true;
    }
    bool OnDeviceInitializeEvent(int enNotify, intptr_t data) override
    {
        if (m_bSentinel) {
            m_timeline.Notice(enNotify);
            if (enNotify == 12 && data)
                m_pLastRecord = reinterpret_cast<IDeviceInfo*>(data);
        }
        return enNotify == 15 ? m_bAnswer15 : true;
    }

    bool m_bAnswer15 = true;
    IDeviceInfo* m_pLastRecord = nullptr;

private:
    Timeline& m_timeline;
    const bool m_bSentinel;
};

} // namespace seqfuzz
