// Fixture of the device-arrival tests: a device manager on the scripted
// detection module and host, in virtual time, with the process-wide arrival
// state forgotten before each test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DetectDevPresets.h"
#include "DeviceArrivalReset.h"
#include "DeviceMgrImpl.h"
#include "DeviceMgrImplTestAccess.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "Platform/Clock.h"
#include "RecordingSubscribers.h"

namespace arrivaltest {

using Access = CDeviceMgrImplTestAccess;
using testsupport::EventRecorder;
using testsupport::FakeDetectDev;
using testsupport::FakeHost;
using testsupport::FakeInstallDir;
using testsupport::Gate;
using testsupport::NoticeRecorder;
using testsupport::WaitUntil;

inline PRODUCT_INFO Product(const std::string& id, int port, int extra = 0)
{
    // Zeroed first and copied with one byte to spare, so szDeviceId stays terminated; a longer id
    // is cut.
    PRODUCT_INFO p{};
    std::strncpy(p.szDeviceId, id.c_str(), sizeof(p.szDeviceId) - 1);
    p.iPort = port;
    p.iExtra = extra;
    return p;
}

struct DeviceEntry {
    std::string id;
    int port;
    int extra;
    bool operator==(const DeviceEntry& o) const { return id == o.id && port == o.port && extra == o.extra; }
};

// Found by argument-dependent lookup, so it must stay in DeviceEntry's namespace; a failed
// EXPECT_EQ then prints {A, 3, 1} instead of raw bytes.
inline std::ostream& operator<<(std::ostream& os, const DeviceEntry& e)
{
    return os << "{" << e.id << ", " << e.port << ", " << e.extra << "}";
}

// The record's entries, walked as a subscriber walks it.
inline std::vector<DeviceEntry> Entries(CDeviceInfo& info)
{
    std::vector<DeviceEntry> out;
    if (!info.MoveFirst())
        return out;
    // MoveFirst already stands on the first entry, so each entry is read before MoveNext; testing
    // MoveNext first would skip it.
    do
        out.push_back({info.GetDeviceId(), info.GetPort(), info.GetExtra()});
    while (info.MoveNext());
    return out;
}

class ArrivalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDeviceArrivalStateForTest();
        // A SIM card with no code request: an initialisation runs through.
        testsupport::presets::ReadySimCard(fake);
        // The lock lets a manager thread record an activation while the test thread reads the list
        // through Activated().
        fake.activateDevice = [this](const PRODUCT_INFO* p) {
            std::lock_guard<std::mutex> lock(m_activatedMutex);
            m_lstActivated.push_back(*p);
            return 1;
        };
        testsupport::SetFakeDetectDev(&fake);
        mgr = std::make_unique<CDeviceMgrImpl>();
        mgr->SetHost(&host);
        mgr->RegisterInitCallback(&notices);
        mgr->RegisterDeviceCallback(&events);
    }

    void TearDown() override
    {
        // The manager goes while the fake module is still installed, because its shutdown releases
        // that module. Leaving this to the member destructors would be too late: m_activatedMutex
        // and m_lstActivated are declared after mgr and would be destroyed before it, though the
        // activateDevice hook uses them.
        mgr.reset();
        testsupport::SetFakeDetectDev(nullptr);
        ResetDeviceArrivalStateForTest();
    }

    void Chang(const std::vector<PRODUCT_INFO>& list)
    {
        // The heap copy is handed over to DeviceChang and not deleted here.
        Access::DeviceChang(*mgr, new std::vector<PRODUCT_INFO>(list));
    }

    std::vector<PRODUCT_INFO> Activated()
    {
        std::lock_guard<std::mutex> lock(m_activatedMutex);
        return m_lstActivated;
    }

    // Counts exact matches of both level and whole message; a record that merely contains the text
    // does not count.
    int LogCount(int level, const std::string& text)
    {
        int n = 0;
        for (const testsupport::LogRecord& r : host.log.Records())
            if (r.level == level && r.message == text)
                ++n;
        return n;
    }

    // Also true when no initialisation has started yet, so call it only after the step that starts
    // one.
    bool WaitInitIdle()
    {
        return WaitUntil([this] { return !Access::InitThreadRunning(*mgr); });
    }

    platform::ScopedVirtualClock clock;
    FakeDetectDev fake;
    FakeInstallDir dir;
    FakeHost host;
    NoticeRecorder notices;
    EventRecorder events;
    std::unique_ptr<CDeviceMgrImpl> mgr;

private:
    std::mutex m_activatedMutex;
    std::vector<PRODUCT_INFO> m_lstActivated;
};

} // namespace arrivaltest
