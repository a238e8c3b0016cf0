// The device manager's binding to the detection module: construction with
// and without a usable module, and the ordered shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DeviceMgrImplTestAccess.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "Platform/Clock.h"
#include "TestOs.h"

using namespace testsupport;
using Access = CDeviceMgrImplTestAccess;

namespace {

// Tests copy a module under this name into the install directory, which is where the manager finds
// and loads it.
const std::string kDetectDevFile = std::string("DetectDev") + kModuleSuffix;

// Every forwarder answers its default.
void ExpectDefaults(CDeviceMgrImpl& mgr)
{
    unsigned char a = 0, b = 0;
    char text[128] = {};
    int i = 0;
    // The defaults are null for objects, 0 for the port and the error code, false for commands,
    // and 3 for both the card type and the device kind.
    EXPECT_EQ(mgr.GetUniCommInstance(), nullptr);
    EXPECT_EQ(mgr.GetCheckSimRequireInstance(), nullptr);
    EXPECT_EQ(mgr.GetCurrentDevicePort(), 0);
    EXPECT_FALSE(mgr.GetPinState(&a, &b, text, &i));
    EXPECT_FALSE(mgr.EnterSimCode(1, "1234", &i));
    EXPECT_FALSE(mgr.GetPinInfo(1, &a, nullptr, &b, &i, &i));
    EXPECT_EQ(mgr.GetCardType(), 3);
    EXPECT_EQ(mgr.QueryDeviceKind("dev"), 3);
    EXPECT_EQ(mgr.GetLastErrorCode(), 0);
    // The callers keep mgr as a local variable, so Release must not delete it: the end of their
    // scope destroys it.
    mgr.Release();
}

void ExpectShutdownLogged(FakeLogService& log)
{
    const auto records = log.Records();
    // Guards front() and back() below, which are undefined on an empty vector. A failed ASSERT
    // leaves only this helper, not the calling test.
    ASSERT_GE(records.size(), 2u);
    // Being the very first record also means that nothing was logged between SetHost and the
    // destructor.
    EXPECT_EQ(records.front().message, "Enter ~CDeviceMgrImpl!");
    EXPECT_EQ(records.front().level, 4);
    EXPECT_EQ(records.front().file, "DeviceMgrPlugin\\DeviceMgrImpl");
    EXPECT_EQ(records.back().message, "Leave ~CDeviceMgrImpl!");
    EXPECT_EQ(records.back().level, 4);
}

} // namespace

TEST(DeviceMgrConstruction, WithoutTheModuleEverythingAnswersDefaults)
{
    FakeInstallDir dir(false);
    // Both detach commands are requested although there is nothing to send them to; the destructor
    // must still reach its last log record.
    dir.WriteFile("RunInfo.ini", "[customize]\ngprs_detach=y\nimsi_detach=y\n");
    FakeHost host;
    {
        // The inner scope ends the manager before the log is examined, and host is declared
        // outside it because the destructor still writes there.
        CDeviceMgrImpl mgr;
        mgr.SetHost(&host);
        EXPECT_FALSE(Access::ModuleLoaded(mgr));
        EXPECT_EQ(Access::DetectDev(mgr), nullptr);
        EXPECT_EQ(Access::EmuState(mgr), 255);
        EXPECT_FALSE(Access::Ready(mgr));
        EXPECT_TRUE(mgr.IsStopping());
        ExpectDefaults(mgr);
    }
    ExpectShutdownLogged(host.log);
}

TEST(DeviceMgrConstruction, ModuleWithoutTheFactoryStaysLoadedUntilDestruction)
{
    FakeInstallDir dir(false);
    const std::string module = dir.Path() + kDetectDevFile;
    // This module loads but does not offer the factory. The manager keeps the module handle
    // without having an object, and the destructor has to unload it all the same.
    std::filesystem::copy_file(std::filesystem::u8path(NativePath(DMP_TEST_NOEXPORT_PATH)),
                               std::filesystem::u8path(module));
    {
        CDeviceMgrImpl mgr;
        EXPECT_TRUE(Access::ModuleLoaded(mgr));
        EXPECT_TRUE(IsModuleLoaded(module));
        EXPECT_EQ(Access::DetectDev(mgr), nullptr);
        ExpectDefaults(mgr);
    }
    EXPECT_FALSE(IsModuleLoaded(module));
}

TEST(DeviceMgrConstruction, ThrowingFactoryIsCaught)
{
    FakeInstallDir dir(false);
    const std::string module = dir.Path() + kDetectDevFile;
    std::filesystem::copy_file(std::filesystem::u8path(NativePath(DMP_TEST_THROWING_PATH)),
                               std::filesystem::u8path(module));
    {
        CDeviceMgrImpl mgr;
        // Reaching this line shows that the factory's exception did not leave the constructor. The
        // manager is then usable with its defaults, as if no object had been offered.
        EXPECT_EQ(Access::DetectDev(mgr), nullptr);
        ExpectDefaults(mgr);
    }
    EXPECT_FALSE(IsModuleLoaded(module));
}

TEST(DeviceMgrConstruction, FactoryReturningNull)
{
    // With no fake registered the factory is present and returns null, so the module counts as
    // loaded while the object pointer stays null.
    SetFakeDetectDev(nullptr);
    FakeInstallDir dir(true);
    dir.WriteFile("RunInfo.ini", "[customize]\ngprs_detach=y\nimsi_detach=y\n");
    {
        CDeviceMgrImpl mgr;
        EXPECT_TRUE(Access::ModuleLoaded(mgr));
        EXPECT_EQ(Access::DetectDev(mgr), nullptr);
        ExpectDefaults(mgr);
    }
    EXPECT_FALSE(IsModuleLoaded(dir.Path() + kDetectDevFile));
}

TEST(DeviceMgrConstruction, RegistersItsEventFaceAndReleasesTheObjectOnce)
{
    FakeDetectDev fake;
    SetFakeDetectDev(&fake);
    FakeInstallDir dir(true);
    const std::string module = dir.Path() + kDetectDevFile;
    {
        CDeviceMgrImpl mgr;
        EXPECT_EQ(Access::DetectDev(mgr), &fake);
        // The whole call list is compared: setting the event sink is the one recorded call that
        // construction makes on the object.
        EXPECT_EQ(fake.calls.Calls(), std::vector<std::string>{"SetEventSink"});
        EXPECT_EQ(fake.sink.load(), static_cast<IDeviceEvent*>(&mgr));
        // The manager's two bases lie at different addresses. Comparing as void* shows that the
        // module got the event interface and not the IDeviceMgr pointer, through which event calls
        // would land in the wrong table.
        EXPECT_NE(static_cast<void*>(fake.sink.load()), static_cast<void*>(static_cast<IDeviceMgr*>(&mgr)));
        EXPECT_TRUE(IsModuleLoaded(module));
        EXPECT_EQ(fake.releases.load(), 0);
    }
    EXPECT_EQ(fake.releases.load(), 1);
    EXPECT_EQ(fake.calls.Count("Release"), 1);
    // The order matters here: the object's code lives in the module, so the release has to happen
    // before the module is unloaded.
    EXPECT_FALSE(IsModuleLoaded(module));
    // The fake is a local of this test, so its registration is withdrawn before it goes out of
    // scope.
    SetFakeDetectDev(nullptr);
}

namespace {

// One RunInfo.ini content and the detach commands expected from it; name only labels a failure
// message.
struct DetachCase {
    const char* name;
    const char* ini; // null: no RunInfo.ini at all
    bool gprs;
    bool imsi;
};

} // namespace

TEST(DeviceMgrShutdown, DetachCommandsFollowRunInfo)
{
    // A command is sent only if its key in [customize] is exactly y or Y once blanks and quotes
    // are stripped. So "yes" and "1" do not count, a missing key or file means no, and the two
    // keys are independent of each other.
    const DetachCase cases[] = {
        {"no file", nullptr, false, false},
        {"empty section", "[customize]\n", false, false},
        {"both y", "[customize]\ngprs_detach=y\nimsi_detach=y\n", true, true},
        {"both Y", "[customize]\ngprs_detach=Y\nimsi_detach=Y\n", true, true},
        {"gprs only", "[customize]\ngprs_detach=y\nimsi_detach=n\n", true, false},
        {"imsi only", "[customize]\nimsi_detach=Y\n", false, true},
        {"n", "[customize]\ngprs_detach=n\nimsi_detach=N\n", false, false},
        {"yes is not y", "[customize]\ngprs_detach=yes\nimsi_detach=1\n", false, false},
        {"blanks and quotes", "[customize]\ngprs_detach = \"y\" \nimsi_detach= 'Y'\n", true, true},
        {"other section", "[other]\ngprs_detach=y\nimsi_detach=y\n", false, false},
    };
    for (const DetachCase& c : cases) {
        // A new fake for each case starts with an empty call list, so the counts and positions
        // below belong to this case alone.
        FakeDetectDev fake;
        SetFakeDetectDev(&fake);
        FakeInstallDir dir(true);
        if (c.ini)
            dir.WriteFile("RunInfo.ini", c.ini);
        // Starts at -1 so that the later comparison with 0 can only succeed if the command really
        // ran and passed 0.
        int gprsZero = -1;
        fake.command.gprsDetach = [&](int zero, int* result) {
            gprsZero = zero;
            EXPECT_NE(result, nullptr);
            return false; // the result is ignored
        };
        fake.command.imsiDetach = [](int* result) {
            EXPECT_NE(result, nullptr);
            return false;
        };
        {
            // Construction followed at once by destruction is the whole run; the commands go out
            // from the destructor.
            CDeviceMgrImpl mgr;
        }
        EXPECT_EQ(fake.calls.Count("GprsDetach"), c.gprs ? 1 : 0) << c.name;
        EXPECT_EQ(fake.calls.Count("ImsiDetach"), c.imsi ? 1 : 0) << c.name;
        // Positions in the call list give the order: GprsDetach, then ImsiDetach, then Release.
        // The command object comes from the module's object, so it must be used before that is
        // released.
        const int release = fake.calls.IndexOf("Release");
        EXPECT_GE(release, 0) << c.name;
        if (c.gprs) {
            EXPECT_EQ(gprsZero, 0) << c.name;
            EXPECT_LT(fake.calls.IndexOf("GprsDetach"), release) << c.name;
        }
        if (c.imsi) {
            EXPECT_LT(fake.calls.IndexOf("ImsiDetach"), release) << c.name;
        }
        if (c.gprs && c.imsi) {
            EXPECT_LT(fake.calls.IndexOf("GprsDetach"), fake.calls.IndexOf("ImsiDetach")) << c.name;
        }
        SetFakeDetectDev(nullptr);
    }
}

TEST(DeviceMgrShutdown, NoCommandObjectNoDetach)
{
    FakeDetectDev fake;
    fake.commandAvailable = false;
    SetFakeDetectDev(&fake);
    FakeInstallDir dir(true);
    dir.WriteFile("RunInfo.ini", "[customize]\ngprs_detach=y\nimsi_detach=y\n");
    FakeHost host;
    {
        CDeviceMgrImpl mgr;
        mgr.SetHost(&host);
    }
    EXPECT_EQ(fake.calls.Count("GprsDetach"), 0);
    EXPECT_EQ(fake.calls.Count("ImsiDetach"), 0);
    // The second lookup shows that a null answer for the first command does not end the detach
    // step.
    EXPECT_EQ(fake.calls.Count("CreateUniCommInstance"), 2); // asked once for each command
    EXPECT_EQ(fake.releases.load(), 1);
    ExpectShutdownLogged(host.log);
    SetFakeDetectDev(nullptr);
}

TEST(DeviceMgrShutdown, ThrowingDetachIsLoggedAndTheShutdownEnds)
{
    FakeDetectDev fake;
    SetFakeDetectDev(&fake);
    FakeInstallDir dir(true);
    dir.WriteFile("RunInfo.ini", "[customize]\ngprs_detach=y\n");
    // The return type is spelled out because a lambda that only throws would be deduced as
    // returning void.
    fake.command.gprsDetach = [](int, int*) -> bool { throw std::runtime_error("detach failed"); };
    FakeHost host;
    {
        CDeviceMgrImpl mgr;
        mgr.SetHost(&host);
    }
    EXPECT_TRUE(host.log.Contains("Leave ~CDeviceMgrImpl exception!"));
    // A failed shutdown ends with a level 1 record in place of the usual level 4 "Leave" message.
    EXPECT_EQ(host.log.Records().back().level, 1);
    SetFakeDetectDev(nullptr);
}

TEST(DeviceMgrShutdown, OverrunningRoutineStopsWithinTheWaits)
{
    platform::ScopedVirtualClock clock;
    FakeDetectDev fake;
    SetFakeDetectDev(&fake);
    FakeInstallDir dir(true);
    fake.command.isSimReady = [] { return false; }; // the SIM never gets ready
    // Held by pointer so that reset() marks the exact moment of destruction and its duration can
    // be measured.
    auto mgr = std::make_unique<CDeviceMgrImpl>();
    Access::SetDevicePresent(*mgr, true);
    // 0 means the thread was started. A second start while it runs is refused with a non-zero
    // result.
    ASSERT_EQ(Access::StartCompletion(*mgr), 0);
    EXPECT_NE(Access::StartCompletion(*mgr), 0); // still running
    EXPECT_TRUE(Access::CompleteThreadRunning(*mgr));
    while (fake.calls.Count("IsSimReady") < 2) // the routine is in its polling loop
        std::this_thread::yield();
    // Times are read from the virtual clock, so the seconds below are the sum of simulated sleeps
    // and not real time.
    const int64_t start = platform::NowMs();
    mgr.reset();
    const int64_t elapsed = platform::NowMs() - start;
    // The routine ends at its next check of the exiting flag, at the latest
    // when its 5 s wait is over, plus its own pauses on the way out (2 s
    // between polls, 2 s after a SIM that never got ready).
    EXPECT_LT(elapsed, 5'000 + 2'000 + 2'000 + 1'000);
    const int polls = fake.calls.Count("IsSimReady");
    EXPECT_EQ(fake.releases.load(), 1);
    // Polls come 2 s apart, so a thread that survived would add about five in these 10 s and
    // change the count.
    platform::SleepMs(10'000);
    EXPECT_EQ(fake.calls.Count("IsSimReady"), polls); // nothing runs on after destruction
    SetFakeDetectDev(nullptr);
}

TEST(DeviceMgrShutdown, RoutinesStuckInPeerCallsGetTheirWaitsThenAreStopped)
{
    platform::ScopedVirtualClock clock;
    FakeDetectDev fake;
    SetFakeDetectDev(&fake);
    FakeInstallDir dir(true);
    auto mgr = std::make_unique<CDeviceMgrImpl>();
    // The callbacks run while reset() is destroying the manager, and by then the unique_ptr
    // already holds null. They need this raw pointer, which they use only until their thread is
    // asked to stop.
    CDeviceMgrImpl* raw = mgr.get();
    // Both calls into the module return only once their thread is stopped.
    std::atomic<bool> inActivate{false}, inSimReady{false};
    // This callback and the next ignore the exiting flag and give way only to the stop request for
    // their own thread, so the destructor has to use up its full wait for each.
    fake.activateDevice = [&](const PRODUCT_INFO*) {
        inActivate = true;
        while (!Access::InitStopRequested(*raw))
            std::this_thread::yield();
        return 1;
    };
    fake.command.isSimReady = [&] {
        inSimReady = true;
        while (!Access::CompletionStopRequested(*raw))
            std::this_thread::yield();
        return false;
    };
    Access::SetDevicePresent(*mgr, true);
    ASSERT_EQ(Access::StartCompletion(*mgr), 0);
    ASSERT_EQ(Access::StartInit(*mgr, new PRODUCT_INFO{"dev", 3, 0}), 0);
    // Both threads must already be inside their calls. A routine caught earlier could notice the
    // shutdown by itself and shorten the measured time.
    while (!inActivate || !inSimReady)
        std::this_thread::yield();

    const int64_t start = platform::NowMs();
    mgr.reset();
    const int64_t elapsed = platform::NowMs() - start;
    // The completion thread gets its 5 s, the init thread its 60 s (the
    // routines' own short pauses on their way out come on top), and the whole
    // shutdown stays within the listed waits, 4 x 5 s + 60 s.
    EXPECT_GE(elapsed, 63'000); // at least 4 s and 59 s, counted in whole seconds
    EXPECT_LE(elapsed, 80'000);
    EXPECT_EQ(fake.releases.load(), 1);
    SetFakeDetectDev(nullptr);
}

TEST(DeviceMgrShutdown, DetachCommandsGoOutBeforeAnyThreadIsStopped)
{
    platform::ScopedVirtualClock clock;
    FakeDetectDev fake;
    SetFakeDetectDev(&fake);
    FakeInstallDir dir(true);
    dir.WriteFile("RunInfo.ini", "[customize]\ngprs_detach=Y\nimsi_detach=Y\n");
    auto mgr = std::make_unique<CDeviceMgrImpl>();
    // reset() empties the unique_ptr before the destructor runs, so the callbacks cannot go
    // through mgr.
    CDeviceMgrImpl* raw = mgr.get();
    std::atomic<bool> polling{false};
    fake.command.isSimReady = [&] {
        polling = true;
        // Keeps the completion thread inside this call until it is asked to stop, so that it is
        // certain to be running when the detach commands arrive.
        while (!Access::CompletionStopRequested(*raw))
            std::this_thread::yield();
        return false;
    };
    std::vector<bool> workerStillRunning;
    fake.command.gprsDetach = [&](int, int*) {
        // Samples, at the moment of the command, whether the worker is alive and not yet asked to
        // stop. Each detach command adds one entry, so the expected {true, true} also proves that
        // both were sent once.
        workerStillRunning.push_back(Access::CompleteThreadRunning(*raw) && !Access::CompletionStopRequested(*raw));
        return true;
    };
    fake.command.imsiDetach = [&](int*) {
        workerStillRunning.push_back(Access::CompleteThreadRunning(*raw) && !Access::CompletionStopRequested(*raw));
        return true;
    };
    Access::SetDevicePresent(*mgr, true);
    ASSERT_EQ(Access::StartCompletion(*mgr), 0);
    // Without this wait the destructor could begin before the worker has entered its call.
    while (!polling)
        std::this_thread::yield();
    mgr.reset();
    EXPECT_EQ(workerStillRunning, (std::vector<bool>{true, true}));
    EXPECT_LT(fake.calls.IndexOf("GprsDetach"), fake.calls.IndexOf("ImsiDetach"));
    SetFakeDetectDev(nullptr);
}

namespace {

// Holds an event call inside its subscriber until destruction has begun and
// either the module has been released or the destructor has spent a while
// (virtual time) waiting for the call: a destructor that waits sleeps on the
// clock, one that does not reaches the release.
class HoldingSubscriber : public IDeviceMgrEvent {
public:
    HoldingSubscriber(CDeviceMgrImpl& mgr, FakeDetectDev& fake, platform::VirtualClock& clock)
        : m_mgr(mgr), m_fake(fake), m_clock(clock)
    {
    }
    bool OnDeviceMgrEvent(int, void*) override
    {
        // Tells the test that the event call is now inside the subscriber; only then may the
        // manager be destroyed.
        entered.store(true);
        while (!m_mgr.IsStopping())
            std::this_thread::yield();
        // Taken as a baseline, because the clock's total also holds whatever was slept before this
        // point.
        const int64_t slept = m_clock.SleptMs();
        // Two ways out: the module was released, or 50 ms of virtual sleep were added while it was
        // not. The second one means that the destructor is waiting for this call.
        while (m_fake.releases.load() == 0 && m_clock.SleptMs() - slept < kWaitSeenMs)
            std::this_thread::yield();
        // Recorded while the event call is still in progress; true here means that the module was
        // released under a running call.
        releasedBeforeLeaving.store(m_fake.releases.load() != 0);
        return true;
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> releasedBeforeLeaving{false};

private:
    // Virtual milliseconds, so the value costs no real time; it only has to be reached by the
    // destructor's sleeping.
    static constexpr int64_t kWaitSeenMs = 50;
    CDeviceMgrImpl& m_mgr;
    FakeDetectDev& m_fake;
    platform::VirtualClock& m_clock;
};

} // namespace

TEST(DeviceMgrShutdown, WaitsForEventCallsUnderWayBeforeReleasingTheModule)
{
    platform::ScopedVirtualClock clock;
    FakeDetectDev fake;
    SetFakeDetectDev(&fake);
    FakeInstallDir dir(true);
    auto mgr = std::make_unique<CDeviceMgrImpl>();
    // Gets the same clock that the destructor sleeps on; with another one the subscriber would not
    // see the waiting.
    HoldingSubscriber subscriber(*mgr, fake, clock.Clock());
    mgr->RegisterDeviceCallback(&subscriber);
    // 20101 reaches the subscribers even before any initialisation.
    std::thread module([&] { fake.Raise(20101, nullptr); });
    // Destroying the manager before the call has reached the subscriber would leave nothing under
    // way to wait for.
    while (!subscriber.entered.load())
        std::this_thread::yield();
    mgr.reset();
    // The thread uses fake and subscriber, both locals of this test, and must have ended before
    // the results are read and those objects go.
    module.join();
    EXPECT_FALSE(subscriber.releasedBeforeLeaving.load());
    EXPECT_EQ(fake.releases.load(), 1);
    SetFakeDetectDev(nullptr);
}
