// Test helpers around the emulated device database: a clean database and a
// virtual clock per test, debugger output captured, and a check that every
// key, device set, control device, COM object, string, array and sink that
// the code under test obtained has been given back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EmuDeviceDb.h"
#include "Platform/Clock.h"
#include "Platform/DebugOutput.h"
#include "Platform/Handle.h"
#include "Platform/KernelEvent.h"
#include "PlatformTestHooks.h"

namespace testsupport {

// Collects the debugger output while installed.
class DebugCapture {
public:
    DebugCapture()
    {
        platform::SetDebugOutputSink([this](const std::wstring& text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lstTexts.push_back(text);
        });
    }
    ~DebugCapture() { platform::SetDebugOutputSink(nullptr); }
    std::vector<std::wstring> Texts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lstTexts;
    }
    bool Contains(const std::wstring& text)
    {
        for (const std::wstring& t : Texts())
            if (t == text)
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_lstTexts;
};

// Waits (real time, bounded) until nothing of the database is held any more.
inline bool WaitAllReleased(int realMs = 5000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    for (;;) {
        emuos::WaitServiceIdle();
        const emuos::EmuCounters c = emuos::GetCounters();
        if (c.openKeys == 0 && c.openDeviceSets == 0 && c.openFiles == 0 && c.liveObjects == 0 && c.liveStrings == 0 &&
            c.liveArrays == 0 && c.advisedSinks == 0 && c.comInits == 0)
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline std::string DescribeCounters()
{
    const emuos::EmuCounters c = emuos::GetCounters();
    return "keys " + std::to_string(c.openKeys) + ", sets " + std::to_string(c.openDeviceSets) + ", files " +
           std::to_string(c.openFiles) + ", objects " + std::to_string(c.liveObjects) + ", strings " +
           std::to_string(c.liveStrings) + ", arrays " + std::to_string(c.liveArrays) + ", sinks " +
           std::to_string(c.advisedSinks) + ", com " + std::to_string(c.comInits);
}

// A clean database and a virtual clock for each test; at the end everything
// must have been released.
class EmuDeviceDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        emuos::Clear();
        emuos::ResetTotals();
        platform::SetKernelFaultsForTest(platform::KernelFaults());
        m_nHandlesBefore = platform::LiveHandleCountForTest();
    }
    void TearDown() override
    {
        EXPECT_TRUE(WaitAllReleased()) << DescribeCounters();
        emuos::Clear();
        platform::SetKernelFaultsForTest(platform::KernelFaults());
        // Handles closed by a worker right after it signalled its end.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (platform::LiveHandleCountForTest() > m_nHandlesBefore && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(platform::LiveHandleCountForTest(), m_nHandlesBefore);
    }

    platform::ScopedVirtualClock m_clock;
    DebugCapture m_debug;
    size_t m_nHandlesBefore = 0;
};

} // namespace testsupport
