// Fixture of the PIN tests: a device manager on the scripted detection
// module and host, in virtual time, with recording subscribers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DetectDevPresets.h"
#include "DeviceArrivalReset.h"
#include "DeviceMgrImpl.h"
#include "DeviceMgrImplTestAccess.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "Platform/Clock.h"
#include "RecordingSubscribers.h"

namespace pintest {

using testsupport::FakeDetectDev;
using testsupport::FakeHost;
using testsupport::FakeInstallDir;
using Access = CDeviceMgrImplTestAccess;
using testsupport::Event;
using testsupport::EventRecorder;
using testsupport::Gate;
using testsupport::NoticeRecorder;
using testsupport::WaitUntil;

// One device manager with its module, host and subscribers. The scripted
// answers of the fake are set by each test before it calls the manager.
class PinTest : public ::testing::Test {
protected:
    explicit PinTest(bool withModule = true) : m_dir(withModule)
    {
        // A SIM card (not UIM) that reports a present card and no code
        // request: every flow ends in the completion by default.
        testsupport::presets::SimCardPresent(fake);
    }

    void SetUp() override
    {
        testsupport::SetFakeDetectDev(&fake);
        mgr = std::make_unique<CDeviceMgrImpl>();
        mgr->SetHost(&host);
        mgr->RegisterInitCallback(&notices);
        mgr->RegisterDeviceCallback(&events);
    }

    void TearDown() override
    {
        mgr.reset();
        testsupport::SetFakeDetectDev(nullptr);
    }

    void WriteRunInfo(const std::string& body) { m_dir.WriteFile("RunInfo.ini", "[customize]\n" + body + "\n"); }

    // Records at the level whose message is exactly the text.
    int LogCount(int level, const std::string& text)
    {
        int n = 0;
        for (const testsupport::LogRecord& r : host.log.Records())
            if (r.level == level && r.message == text)
                ++n;
        return n;
    }
    bool Logged(const std::string& text)
    {
        for (const testsupport::LogRecord& r : host.log.Records())
            if (r.message == text)
                return true;
        return false;
    }
    // Position of the first record with that message, or -1.
    int LogIndex(const std::string& text)
    {
        std::vector<testsupport::LogRecord> records = host.log.Records();
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].message == text)
                return static_cast<int>(i);
        return -1;
    }

    bool WaitSimLockIdle()
    {
        return WaitUntil([this] { return !Access::SimLockThreadRunning(*mgr); });
    }
    bool WaitEvent(int code)
    {
        return WaitUntil([this, code] { return events.Has(code); });
    }

    platform::ScopedVirtualClock clock;
    FakeDetectDev fake;

private:
    FakeInstallDir m_dir;

protected:
    FakeHost host;
    NoticeRecorder notices;
    EventRecorder events;
    std::unique_ptr<CDeviceMgrImpl> mgr;
};

} // namespace pintest
