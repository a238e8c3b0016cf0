// Fixture of the multi-device manager tests: the plug-in with its two
// managers on the scripted detection module and host, in virtual time, in an
// installation directory with a catalogue and a userdata folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "BoundaryValues.h"
#include "DetectDevPresets.h"
#include "DeviceArrivalReset.h"
#include "DeviceMgrImpl.h"
#include "DeviceMgrImplTestAccess.h"
#include "DeviceMgrPluginImpl.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "MultiDeviceMgrImpl.h"
#include "Platform/Clock.h"
#include "RecordingSubscribers.h"

// Opens the manager's inner state to the tests. The subscriber list and the count of user applies
// are read under the manager's own mutex, and the two flags through load. DeviceName and Port take
// no lock, so read them only while the device manager's threads are idle, as they are after
// Settle.
class CMultiDeviceMgrImplTestAccess {
public:
    static bool WaitInitDone(CMultiDeviceMgrImpl& m) { return m.m_bWaitInitDone.load(); }
    static bool DeviceListReady(CMultiDeviceMgrImpl& m) { return m.m_bDeviceListReady.load(); }
    static std::string DeviceName(CMultiDeviceMgrImpl& m) { return m.m_pszDeviceName.Str(); }
    static int Port(CMultiDeviceMgrImpl& m) { return m.m_iDevicePort; }
    static size_t Subscribers(CMultiDeviceMgrImpl& m)
    {
        JMutexAutoLock lock(m.m_mutex);
        return m.m_listCallbacks.size();
    }
    // Sets the flag alone; nothing is shut down, so the manager can still be called afterwards.
    static void SetExiting(CMultiDeviceMgrImpl& m) { m.m_bExiting = true; }
    static int UserApplies(CMultiDeviceMgrImpl& m)
    {
        JMutexAutoLock lock(m.m_mutex);
        return m.m_nUserApplies;
    }
};

namespace multitest {

using Access = CMultiDeviceMgrImplTestAccess;
using testsupport::EventRecorder;
using testsupport::FakeDetectDev;
using testsupport::FakeHost;
using testsupport::FakeInstallDir;
using testsupport::WaitUntil;

inline PRODUCT_INFO Product(const std::string& id, int port)
{
    PRODUCT_INFO p{};
    // Copying one character less than the field holds leaves the zero from the initialisation as
    // the end of the string. A longer id is cut without notice.
    std::strncpy(p.szDeviceId, id.c_str(), sizeof(p.szDeviceId) - 1);
    p.iPort = port;
    return p;
}

// Expected files are compared byte for byte, so the UTF-8 byte order mark and the CR LF line ends
// belong to the result.
const std::string kHead = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<localdevice>\r\n";
const std::string kTail = "</localdevice>\r\n";
const char* const kLocalFile = "userdata/localdeviceinfo.xml";

// The mark is the element's text, 1 for the current device and 0 for another. Nothing is escaped,
// so name and id must not hold characters that are special in XML.
inline std::string Item(const std::string& name, const std::string& id, int port, bool current)
{
    return "\t<item name=\"" + name + "\" id=\"" + id + "\" port=\"" + std::to_string(port) + "\">" +
           (current ? "1" : "0") + "</item>\r\n";
}

// Mixed case in the names makes conversions visible: "Acme A1010" is shown as "ACME A1010" and
// stored as "acme a1010".
const char* const kCatalogue = "<plixadoc><devicegroup><devices>"
                               "<item productid=\"A1010\" name=\"Acme A1010\"/>"
                               "<item productid=\"K7070\" name=\"Quuxcom K7070\"/>"
                               "<item productid=\"GEN\" name=\"Common\"/>"
                               "</devices></devicegroup></plixadoc>";

// A subscriber of the multi-device manager: records each event with the
// display name it reads through the view, answers as scripted.
class MultiSubscriber : public IMultiDeviceEvent {
public:
    struct Call {
        int event;
        std::string deviceName;
        int kind;
    };
    int OnMultiDeviceEvent(int event, IMultiDeviceInfo* info) override
    {
        // The view is read before the lock is taken, so no call into the manager is made with this
        // mutex held. A kind of -100 records that no view was given.
        Call call{event, info ? info->GetDeviceName() : "", info ? info->GetDeviceKind() : -100};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lstCalls.push_back(call);
        }
        // The call is on record before the answer runs, so a subscriber that throws is still
        // counted. The lock is free again by then, so an answer may use Calls or Count.
        return answer ? answer(event) : 0;
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lstCalls;
    }
    int Count(int event)
    {
        int n = 0;
        // Calls takes the lock and returns a copy. Locking here as well would block, since the
        // mutex is not recursive.
        for (const Call& c : Calls())
            n += c.event == event;
        return n;
    }

    // Left empty it means the answer 0. No lock guards it, so set it only while no event can
    // arrive.
    std::function<int(int)> answer;

private:
    std::mutex m_mutex;
    std::vector<Call> m_lstCalls;
};

class MultiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDeviceArrivalStateForTest();
        // A SIM card with no code request: an initialisation runs through to 20509.
        testsupport::presets::ReadySimCard(fake);
        // Activations may come from a thread of the device manager while the test reads the list,
        // hence the lock on both sides.
        fake.activateDevice = [this](const PRODUCT_INFO* p) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lstActivated.push_back(p->szDeviceId);
            return 1;
        };
        // The length of the id serves as the kind, 5 for A1010 and 3 for GEN, so a test can tell
        // that an id reached the module whole.
        fake.deviceKind = [](const char* id) { return static_cast<int>(std::strlen(id)); };
        testsupport::SetFakeDetectDev(&fake);
        dir.WriteFile("config/PluginsConfig.xml", kCatalogue);
        dir.WriteFile("userdata/.keep", "");
        dir.WriteFile("RunInfo.ini", "[customize]\r\noperator=Op One\r\nsub=Sub One\r\n");
        plugin = CDeviceMgrPluginImpl::Create();
        ASSERT_NE(plugin, nullptr);
        plugin->SetHost(&host);
        IBaseInterface* base = nullptr;
        ASSERT_TRUE(plugin->GetInterface(2, &base));
        multi = dynamic_cast<IMultiDeviceMgr*>(base);
        ASSERT_NE(multi, nullptr);
        impl = plugin->MultiDeviceMgr();
        deviceMgr = plugin->DeviceMgr();
        deviceMgr->RegisterDeviceCallback(&events);
        multi->Init();
        multi->RegisterMultiDeviceCallback(&subscriber);
    }

    // The plug-in goes first, while the detection fake it uses is still in place. The check covers
    // a SetUp that stopped before the plug-in was made.
    void TearDown() override
    {
        if (plugin)
            plugin->Release();
        testsupport::SetFakeDetectDev(nullptr);
        ResetDeviceArrivalStateForTest();
    }

    // Raises a device list and waits until the device manager's threads are idle.
    void RaiseList(const std::vector<PRODUCT_INFO>& products)
    {
        // The list needs a pointer it may write through, hence the copy. It stays alive until
        // Settle returns, so threads still at work do not lose it.
        std::vector<PRODUCT_INFO> copy(products);
        PRODUCT_LIST list{static_cast<int>(copy.size()), copy.data()};
        ASSERT_TRUE(fake.Raise(EVT_DEVICE_LIST, &list));
        Settle();
    }
    void Settle()
    {
        // A failed assertion leaves only this helper; the test that called it runs on.
        ASSERT_TRUE(WaitUntil([this] { return !CDeviceMgrImplTestAccess::AnyThreadRunning(*deviceMgr); }));
    }

    std::vector<std::string> Activated()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lstActivated;
    }
    std::vector<int> NotifyCodes()
    {
        std::vector<int> codes;
        for (const auto& r : host.notify.Records()) {
            // The target is checked along the way, so a test that asks for the codes also proves
            // where the notices went.
            EXPECT_EQ(r.targetId, testsupport::boundary::kNotifyTargetId);
            codes.push_back(r.code);
        }
        return codes;
    }
    std::wstring Setting() { return host.settings.Get(L"system", L"devicename"); }
    std::string LocalFile() { return dir.ReadFile(kLocalFile); }
    int LogCount(int level, const std::string& text)
    {
        int n = 0;
        for (const testsupport::LogRecord& r : host.log.Records())
            n += r.level == level && r.message == text;
        return n;
    }

    platform::ScopedVirtualClock clock;
    FakeDetectDev fake;
    FakeInstallDir dir;
    FakeHost host;
    EventRecorder events;
    MultiSubscriber subscriber;
    // Only this pointer is released. The three after it point to objects the plug-in owns and are
    // no longer valid once it is gone.
    CDeviceMgrPluginImpl* plugin = nullptr;
    IMultiDeviceMgr* multi = nullptr;
    CMultiDeviceMgrImpl* impl = nullptr;
    CDeviceMgrImpl* deviceMgr = nullptr;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lstActivated;
};

} // namespace multitest
