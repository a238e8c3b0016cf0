// Host service lookup, reference release on every path, and the one logging
// step with its trace fallback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "DeviceArrivalReset.h"
#include "DeviceMgrImpl.h"
#include "DeviceMgrImplTestAccess.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "HostServices.h"
#include "Platform/Clock.h"
#include "RecordingSubscribers.h"

using namespace testsupport;

namespace {

// A host service of the wrong type.
class OtherService : public IBaseInterface, public RefCounted {
public:
    // The tests create this service as a local variable and read Released() afterwards, so a
    // release is only counted.
    void Release() override { CountRelease(); }
    int GetLastErrorCode() override { return 0; }
};

// A host that answers every query with one object, or throws.
class ScriptedHost : public FakeHost {
public:
    // The return value and the object are scripted independently, so a test can combine true with
    // a null pointer, or false with an object. With no answer set, the out-parameter keeps the
    // value the caller gave it.
    bool QueryPluginInterface(const char* pluginId, int number, IBaseInterface** out) override
    {
        // Counted before the possible throw, so that a failed query still shows up in the count.
        ++queries;
        lastId = pluginId ? pluginId : "";
        lastNumber = number;
        EXPECT_NE(out, nullptr);
        if (out) {
            EXPECT_EQ(*out, nullptr) << "the out-parameter is cleared first";
        }
        if (throwOnQuery)
            throw std::runtime_error("host failed");
        if (answer)
            *out = answer;
        return result;
    }
    IBaseInterface* answer = nullptr;
    bool result = true;
    bool throwOnQuery = false;
    std::string lastId;
    int lastNumber = 0;
};

class ThrowingLog : public ILogService, public RefCounted {
public:
    void Release() override
    {
        // The count comes before the throw, so that Released() tells whether the caller tried to
        // give the reference back even when the release itself fails.
        CountRelease();
        if (throwOnRelease)
            throw std::runtime_error("release failed");
    }
    int GetLastErrorCode() override { return 0; }
    void Write(int, const char*, const char*, int, const char*) override
    {
        ++writes;
        if (throwOnWrite)
            throw std::runtime_error("write failed");
    }
    bool throwOnWrite = false;
    bool throwOnRelease = false;
    int writes = 0;
};

// Runs the test in a scratch directory, where the trace file lands.
class InScratchDir {
public:
    // The old working directory is saved in the initialiser list, before the body changes it.
    InScratchDir() : m_dir(false), m_old(std::filesystem::current_path())
    {
        std::error_code error;
        std::filesystem::current_path(std::filesystem::u8path(m_dir.Path()), error);
        EXPECT_FALSE(error) << error.message();
    }
    ~InScratchDir()
    {
        // The overload with an error code keeps a failed change of directory from throwing out of
        // the destructor. This body runs before m_dir is destroyed, so the process has normally
        // left the scratch directory by then.
        std::error_code ignored;
        std::filesystem::current_path(m_old, ignored);
    }
    std::string Trace() const { return m_dir.ReadFile("morvekmts_trace_0.log"); }

private:
    FakeInstallDir m_dir;
    std::filesystem::path m_old;
};

} // namespace

TEST(HostServices, ServiceIdsAndNumbers)
{
    // The expected values are written out as literals instead of taken from the constants, so that
    // an accidental change of an id or number fails here.
    EXPECT_STREQ(kLogServiceId, "999C080F-996F-49f5-BBB7-61FC76B272A9");
    EXPECT_EQ(kLogServiceNumber, 1);
    EXPECT_STREQ(kNotifyServiceId, "C986A689-A5F6-4215-84BD-39BA626F1F57");
    EXPECT_EQ(kNotifyServiceNumber, 0x6FFF0001);
    EXPECT_STREQ(kSystemSettingServiceId, "188F177A-8389-4e4f-A99B-C3FFF2CBB620");
    EXPECT_EQ(kSystemSettingServiceNumber, 0x4000);
    EXPECT_STREQ(kDeviceMgrPluginId, "5D31EE0B-DA93-4641-BD21-7DCE3DB15D15");
    EXPECT_STREQ(kTraceFileName, "./morvekmts_trace_0.log");
}

TEST(HostServices, LookupHoldsOneReferenceAndGivesItBack)
{
    FakeHost host;
    {
        HostServiceRef<INotifyService> notify =
            QueryHostService<INotifyService>(&host, kNotifyServiceId, kNotifyServiceNumber);
        ASSERT_TRUE(notify);
        EXPECT_EQ(notify.get(), &host.notify);
        EXPECT_EQ(host.notify.Acquired(), 1);
        EXPECT_EQ(host.notify.Released(), 0);
        // Moving passes the one reference on without touching the counts: notify and then moved
        // end up empty, and assigned is the holder that releases at the end of the scope. That is
        // why Released() goes from 0 to exactly 1.
        HostServiceRef<INotifyService> moved(std::move(notify));
        EXPECT_FALSE(notify);
        HostServiceRef<INotifyService> assigned;
        assigned = std::move(moved);
        EXPECT_EQ(host.notify.Released(), 0);
    }
    EXPECT_EQ(host.notify.Released(), 1);
    {
        auto settings =
            QueryHostService<ISystemSettingService>(&host, kSystemSettingServiceId, kSystemSettingServiceNumber);
        ASSERT_TRUE(settings);
        settings.Reset();
        // The second Reset finds an empty holder and must not release again, nor may the
        // destructor at the end of the scope, so the count stays at 1.
        settings.Reset();
        EXPECT_EQ(host.settings.Released(), 1);
    }
    EXPECT_EQ(host.settings.Released(), 1);
}

TEST(HostServices, MissingServiceGivesAnEmptyHolder)
{
    // A null host is answered with an empty holder, so callers need only test the holder.
    EXPECT_FALSE(QueryHostService<ILogService>(nullptr, kLogServiceId, kLogServiceNumber));
    FakeHost host;
    host.notifyAvailable = false;
    EXPECT_FALSE(QueryHostService<INotifyService>(&host, kNotifyServiceId, kNotifyServiceNumber));
    EXPECT_FALSE(QueryHostService<INotifyService>(&host, kNotifyServiceId, 1)); // wrong number
    EXPECT_FALSE(QueryHostService<ILogService>(&host, "unknown", kLogServiceNumber));

    // True with a null pointer counts as missing.
    ScriptedHost scripted;
    EXPECT_FALSE(QueryHostService<ILogService>(&scripted, kLogServiceId, kLogServiceNumber));
    // False with an object is missing too; the object was not handed over.
    OtherService other;
    scripted.answer = &other;
    scripted.result = false;
    // Releasing here would give back a reference that was never received, hence the count of 0
    // below.
    EXPECT_FALSE(QueryHostService<ILogService>(&scripted, kLogServiceId, kLogServiceNumber));
    EXPECT_EQ(other.Released(), 0);
}

TEST(HostServices, WrongServiceTypeIsReleasedAndMissing)
{
    ScriptedHost host;
    OtherService other;
    host.answer = &other;
    // The host answered true with an object, so a reference was handed over and has to be returned
    // even though the object is no ILogService.
    EXPECT_FALSE(QueryHostService<ILogService>(&host, kLogServiceId, kLogServiceNumber));
    EXPECT_EQ(other.Released(), 1);
    // The logging step goes through the same rule: it writes nothing, but returns the second
    // reference.
    LogMessage(&host, 1, "file", 1, "text");
    EXPECT_EQ(other.Released(), 2);
}

TEST(HostServices, LogMessageLooksTheServiceUpForEachRecord)
{
    FakeHost host;
    LogMessage(&host, 2, "DeviceMgrPlugin\\DeviceMgrImpl", 42, "first");
    LogMessage(&host, 4, "Global\\Mbn", 7, "second");
    const auto records = host.log.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, 2);
    // The host sees this fixed module name whatever file is passed, as the second record with
    // another file shows.
    EXPECT_EQ(records[0].module, "CDeviceMgrImpl");
    EXPECT_EQ(records[0].file, "DeviceMgrPlugin\\DeviceMgrImpl");
    EXPECT_EQ(records[0].line, 42);
    EXPECT_EQ(records[0].message, "first");
    EXPECT_EQ(records[1].module, "CDeviceMgrImpl");
    EXPECT_EQ(records[1].file, "Global\\Mbn");
    // Two records cost two queries, two references and two releases: nothing is kept between
    // records, so a host may withdraw its log service between them.
    EXPECT_EQ(host.queries.load(), 2);
    EXPECT_EQ(host.log.Acquired(), 2);
    EXPECT_EQ(host.log.Released(), 2);
}

TEST(HostServices, LogMessageWithoutServiceOrHostWritesNothing)
{
    FakeHost host;
    host.logAvailable = false;
    LogMessage(&host, 1, "f", 1, "lost");
    // The service was asked for once, and the record was then dropped without an error to the
    // caller.
    EXPECT_EQ(host.queries.load(), 1);
    EXPECT_TRUE(host.log.Records().empty());
    InScratchDir scratch;
    // Plain LogMessage has no trace fallback; that belongs to LogMessageOrTrace. The scratch
    // directory makes sure that a trace found here could only come from this call.
    LogMessage(nullptr, 1, "f", 1, "lost");
    EXPECT_EQ(scratch.Trace(), "");
}

TEST(HostServices, HostFailuresAreDroppedAndTheReferenceReturned)
{
    ScriptedHost host;
    host.throwOnQuery = true;
    // LogMessage must let no exception out, since one that escaped would fail the test at this
    // call.
    LogMessage(&host, 1, "f", 1, "query throws");
    EXPECT_EQ(host.queries.load(), 1);

    ThrowingLog log;
    host.throwOnQuery = false;
    host.answer = &log;
    log.throwOnWrite = true;
    LogMessage(&host, 1, "f", 1, "write throws");
    EXPECT_EQ(log.writes, 1);
    // The reference goes back although Write threw.
    EXPECT_EQ(log.Released(), 1);

    log.throwOnRelease = true; // while the write's exception is on its way, too
    // An exception that leaves a destructor during unwinding ends the process through
    // std::terminate, so returning from this call shows that the one from Release was stopped in
    // time.
    LogMessage(&host, 1, "f", 1, "both throw");
    EXPECT_EQ(log.Released(), 2);
    log.throwOnWrite = false;
    LogMessage(&host, 1, "f", 1, "release throws");
    // Three records reached Write and three references were returned, whichever of the two calls
    // threw.
    EXPECT_EQ(log.writes, 3);
    EXPECT_EQ(log.Released(), 3);
}

TEST(HostServices, WithoutHostTheFallbackWritesTheTraceFile)
{
    InScratchDir scratch;
    LogMessageOrTrace(nullptr, "OnDeviceEvent", 4, "DeviceMgrPlugin\\DeviceMgrImpl", 99, "OnDeviceEvent enter");
    // The line break inside the message has to become a space, so that one record stays one line.
    // The failing third getline below proves it: two records, two lines.
    LogMessageOrTrace(nullptr, "DeviceChang", 1, "DeviceMgrPlugin\\DeviceMgrImpl", 5, "second\nrecord");
    const std::string trace = scratch.Trace();
    std::istringstream lines(trace);
    std::string first, second, extra;
    ASSERT_TRUE(std::getline(lines, first));
    ASSERT_TRUE(std::getline(lines, second));
    EXPECT_FALSE(std::getline(lines, extra));
    // The search starts at the blank before the level, so whatever the line begins with is left
    // unchecked. The order after it is level, module, file, line number and message.
    EXPECT_NE(first.find(" 4 OnDeviceEvent DeviceMgrPlugin\\DeviceMgrImpl 99 OnDeviceEvent enter"), std::string::npos)
        << first;
    EXPECT_NE(second.find(" 1 DeviceChang DeviceMgrPlugin\\DeviceMgrImpl 5 second record"), std::string::npos)
        << second;
}

TEST(HostServices, WithHostTheFallbackUsesTheHost)
{
    InScratchDir scratch;
    FakeHost host;
    LogMessageOrTrace(&host, "OnDeviceEvent", 4, "f", 1, "to the host");
    EXPECT_TRUE(host.log.Contains("to the host"));
    // The routine name passed in is meant for the trace only; the host still gets the fixed module
    // name.
    EXPECT_EQ(host.log.Records()[0].module, "CDeviceMgrImpl");
    EXPECT_EQ(scratch.Trace(), "");
    // A host without a log service: nothing, and no trace either.
    host.logAvailable = false;
    LogMessageOrTrace(&host, "OnDeviceEvent", 4, "f", 1, "lost");
    EXPECT_EQ(scratch.Trace(), "");
}

TEST(HostServices, ModuleHost)
{
    FakeHost host;
    SetModuleHost(&host);
    EXPECT_EQ(GetModuleHost(), &host);
    // The module host is global state and this host is a local variable, so the pointer has to be
    // cleared before the test ends.
    SetModuleHost(nullptr);
    EXPECT_EQ(GetModuleHost(), nullptr);
}

namespace {

// The trace line whose message is exactly the text, or empty.
std::string TraceLine(const std::string& trace, const std::string& message)
{
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') // the Windows trace file ends its lines with CR LF
            line.pop_back();
        // The message stands at the end of a trace line, so the ends are compared. The length test
        // must come first: for a line shorter than the message the unsigned subtraction would
        // wrap, and compare would throw std::out_of_range.
        if (line.size() >= message.size() && line.compare(line.size() - message.size(), message.size(), message) == 0)
            return line;
    }
    return std::string();
}

} // namespace

// Without a host the device manager's four fallback places write to the trace
// file, each with the name of its routine as the module.
TEST(HostServices, WithoutHostTheTraceRecordsNameTheirRoutines)
{
    InScratchDir scratch;
    FakeInstallDir install; // with the detection module
    platform::ScopedVirtualClock clock;
    FakeDetectDev fake;
    SetFakeDetectDev(&fake);
    // The arrival state lives outside the manager, so it is reset before the run and again after
    // it, to keep this test and its neighbours independent.
    ResetDeviceArrivalStateForTest();
    {
        CDeviceMgrImpl mgr; // SetHost is never called
        NoticeRecorder notices;
        mgr.RegisterInitCallback(&notices);
        EXPECT_TRUE(fake.Raise(20001, nullptr));
        PRODUCT_INFO product{};
        product.iPort = 3;
        PRODUCT_LIST list{1, &product};
        EXPECT_TRUE(fake.Raise(20107, &list));
        // The arrival is handled on a thread of its own. Waiting for the notice alone would not
        // do: the flow must have ended too before the manager is torn down and the trace is read.
        ASSERT_TRUE(WaitUntil([&] { return notices.Has(12) && !CDeviceMgrImplTestAccess::FlowBusy(mgr); }));
        // The recorder is declared after the manager and so is destroyed first; it has to be
        // unregistered while it still exists.
        mgr.UnRegisterInitCallback(&notices);
    }
    // Only after the inner scope has destroyed the manager may the fake be taken away.
    SetFakeDetectDev(nullptr);
    ResetDeviceArrivalStateForTest();

    struct Expected {
        const char* module;
        const char* message;
    };
    const Expected expected[] = {
        {"OnDeviceEvent", "OnDeviceEvent enter"},
        {"OnDeviceEvent", "to start thread: DeviceChang"},
        {"DeviceChang", "DeviceChang enter"},
        {"DevInitEvent", "To Call OnDeviceInitializeEvent: enNotify = 12"},
    };
    const std::string trace = scratch.Trace();
    for (const Expected& e : expected) {
        const std::string line = TraceLine(trace, e.message);
        ASSERT_FALSE(line.empty()) << e.message << " in\n" << trace;
        // Level, module and file are matched as one run of text. The source line number after them
        // is left out, so the test survives edits to the manager.
        EXPECT_NE(line.find(std::string(" 4 ") + e.module + " DeviceMgrPlugin\\DeviceMgrImpl "), std::string::npos)
            << line;
    }
}
