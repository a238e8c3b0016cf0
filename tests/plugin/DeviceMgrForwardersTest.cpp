// The device manager's forwarders to the detection module and its command
// object, and the small queries other parts use.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "DeviceMgrImplTestAccess.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "Platform/Clock.h"
#include "Platform/OsVersion.h"
#include "PlatformTestHooks.h"

using namespace testsupport;
using Access = CDeviceMgrImplTestAccess;

namespace {

// Registers the fake for the whole of a test. The constructor body runs after the members are
// built and the destructor body before they are destroyed, so the registered pointer never
// outlives m_fake. Each manager is a local of its test body and is therefore gone before the fake
// is unregistered.
class ForwarderTest : public ::testing::Test {
protected:
    ForwarderTest() { SetFakeDetectDev(&m_fake); }
    ~ForwarderTest() override { SetFakeDetectDev(nullptr); }

    platform::ScopedVirtualClock m_clock;
    FakeDetectDev m_fake;
    FakeInstallDir m_dir{true};
    FakeHost m_host;
};

// A detection object whose command-object lookup throws.
class ThrowingDetectDev : public FakeDetectDev {
public:
    // The lookup itself fails here, before there is any command object, unlike the tests whose
    // command object exists and throws from its own calls.
    IUniComm* CreateUniCommInstance() override { throw std::runtime_error("module failed"); }
};

} // namespace

TEST_F(ForwarderTest, CommandObjectIsAskedAnewOnEveryCall)
{
    CDeviceMgrImpl mgr;
    // The command object is reached through two interfaces. Each cast picks the matching base,
    // because base pointers of one object need not hold the same address.
    EXPECT_EQ(mgr.GetCheckSimRequireInstance(), static_cast<ICheckSimRequire*>(&m_fake.command));
    EXPECT_EQ(mgr.GetCheckSimRequireInstance(), static_cast<ICheckSimRequire*>(&m_fake.command));
    // Two lookups give two calls and the IUniComm lookup below makes it three, so the manager may
    // not cache the pointer. That is also why switching commandAvailable off takes effect at once.
    EXPECT_EQ(m_fake.calls.Count("CreateUniCommInstance"), 2);
    EXPECT_EQ(mgr.GetUniCommInstance(), static_cast<IUniComm*>(&m_fake.command));
    EXPECT_EQ(m_fake.calls.Count("CreateUniCommInstance"), 3);
    m_fake.commandAvailable = false;
    EXPECT_EQ(mgr.GetCheckSimRequireInstance(), nullptr);
    EXPECT_EQ(mgr.GetUniCommInstance(), nullptr);
    // Without a command object the forwarders fall back to fixed answers: 3 for the card type,
    // false for the others.
    EXPECT_EQ(mgr.GetCardType(), 3);
    int i = 0;
    unsigned char b = 0;
    EXPECT_FALSE(mgr.GetPinInfo(1, &b, nullptr, &b, &i, &i));
    EXPECT_FALSE(mgr.EnterSimCode(1, "1", &i));
}

TEST_F(ForwarderTest, GetUniCommInstanceIsNullOnceDestructionHasBegun)
{
    CDeviceMgrImpl mgr;
    ASSERT_NE(mgr.GetUniCommInstance(), nullptr);
    Access::SetExiting(mgr, true);
    EXPECT_EQ(mgr.GetUniCommInstance(), nullptr);
    EXPECT_NE(mgr.GetCheckSimRequireInstance(), nullptr); // the internal lookup still answers
    // Put back before mgr leaves its scope, so that the destructor starts from the usual state.
    Access::SetExiting(mgr, false);
}

TEST_F(ForwarderTest, PinStateAndSimCodePassTheirArgumentsUnchanged)
{
    unsigned char state = 0, second = 0;
    char text[128] = {};
    int error = 0;
    // Addresses are compared, not values: the module must write straight into the caller's
    // variables, with no local copy in between. The 4 stored here is read back after the call.
    m_fake.command.getPinState = [&](unsigned char* s, unsigned char* b, char* t, int* e) {
        EXPECT_EQ(s, &state);
        EXPECT_EQ(b, &second);
        EXPECT_EQ(t, text);
        EXPECT_EQ(e, &error);
        *s = 4;
        return true;
    };
    int result = 0;
    const char* code = "1234";
    m_fake.command.enterSimCode = [&](int kind, const char* c, int* r) {
        EXPECT_EQ(kind, 7);
        EXPECT_EQ(c, code);
        EXPECT_EQ(r, &result);
        *r = 9;
        // Returning false together with a written result shows that the two travel separately: the
        // caller gets false and still sees the 9.
        return false;
    };
    CDeviceMgrImpl mgr;
    EXPECT_TRUE(mgr.GetPinState(&state, &second, text, &error));
    EXPECT_EQ(state, 4);
    EXPECT_FALSE(mgr.EnterSimCode(7, code, &result));
    EXPECT_EQ(result, 9);
}

TEST_F(ForwarderTest, GetPinInfoPassesItsFirstArgumentAsAByteAndSkipsTheThird)
{
    unsigned char pin = 0, puk = 0;
    int enabled = 0, error = 0;
    char unused = 0;
    m_fake.command.getPinInfo = [&](unsigned char kind, unsigned char* p, unsigned char* k, int* en, int* er) {
        // Only the low byte of the first argument arrives: 0x1234 becomes 0x34. The command's
        // version has five parameters against the manager's six, since the third one, &unused, is
        // not passed on.
        EXPECT_EQ(kind, 0x34);
        EXPECT_EQ(p, &pin);
        EXPECT_EQ(k, &puk);
        EXPECT_EQ(en, &enabled);
        EXPECT_EQ(er, &error);
        *p = 2;
        return true;
    };
    CDeviceMgrImpl mgr;
    EXPECT_TRUE(mgr.GetPinInfo(0x1234, &pin, &unused, &puk, &enabled, &error));
    EXPECT_EQ(pin, 2);
}

TEST_F(ForwarderTest, CardTypePortAndKind)
{
    m_fake.command.cardType = [] { return 2; };
    // The two fields get different values so that returning iExtra instead of iPort would show.
    m_fake.getCurrentProduct = [](PRODUCT_INFO* product) {
        product->iPort = 12;
        product->iExtra = 99;
        return true;
    };
    std::string askedFor;
    m_fake.deviceKind = [&](const char* id) {
        askedFor = id;
        return 5;
    };
    CDeviceMgrImpl mgr;
    EXPECT_EQ(mgr.GetCardType(), 2);
    EXPECT_EQ(mgr.GetCurrentDevicePort(), 12);
    EXPECT_EQ(mgr.QueryDeviceKind("Acme AF606"), 5);
    EXPECT_EQ(askedFor, "Acme AF606");
    // The port is filled in but the call reports failure, so the answer must be 0 and not the 12
    // left in the structure.
    m_fake.getCurrentProduct = [](PRODUCT_INFO* product) {
        product->iPort = 12;
        return false;
    };
    EXPECT_EQ(mgr.GetCurrentDevicePort(), 0);
}

TEST_F(ForwarderTest, ThrowingAnswersGiveDefaultsAndAreLogged)
{
    // Shared by the fakes below. The return statements after fail() are not reached; they only
    // give each lambda a value of the declared type.
    auto fail = [] { throw std::runtime_error("peer failed"); };
    m_fake.command.getPinState = [&](unsigned char*, unsigned char*, char*, int*) -> bool {
        fail();
        return true;
    };
    m_fake.command.enterSimCode = [&](int, const char*, int*) -> bool {
        fail();
        return true;
    };
    m_fake.command.getPinInfo = [&](unsigned char, unsigned char*, unsigned char*, int*, int*) -> bool {
        fail();
        return true;
    };
    m_fake.command.cardType = [&]() -> int {
        fail();
        return 1;
    };
    m_fake.getCurrentProduct = [&](PRODUCT_INFO*) -> bool {
        fail();
        return true;
    };
    m_fake.deviceKind = [&](const char*) -> int {
        fail();
        return 1;
    };
    CDeviceMgrImpl mgr;
    // The messages are looked up in the host's log, so the host has to be set before the first
    // failing call.
    mgr.SetHost(&m_host);
    unsigned char b = 0;
    char text[128] = {};
    int i = 0;
    EXPECT_FALSE(mgr.GetPinState(&b, &b, text, &i));
    EXPECT_FALSE(mgr.EnterSimCode(1, "1", &i));
    EXPECT_FALSE(mgr.GetPinInfo(1, &b, nullptr, &b, &i, &i));
    EXPECT_EQ(mgr.GetCardType(), 3);
    EXPECT_EQ(mgr.GetCurrentDevicePort(), 0);
    EXPECT_EQ(mgr.QueryDeviceKind("x"), 3);
    for (const char* message :
         {"GetPinState exception!", "EnterSimCode exception!", "GetPinInfo exception!", "GetCardType exception!",
          "GetCurrentDevicePort exception!", "QueryDeviceKind exception!"})
        EXPECT_TRUE(m_host.log.Contains(message)) << message;
    // Every record so far must come from a caught exception, at level 2. The check has to run
    // while mgr is alive, because its destructor adds records at level 4.
    for (const LogRecord& record : m_host.log.Records()) {
        EXPECT_EQ(record.level, 2);
        EXPECT_EQ(record.file, "DeviceMgrPlugin\\DeviceMgrImpl");
    }
}

TEST(DeviceMgrCommandLookup, ThrowingLookupIsLoggedAndGivesNull)
{
    ThrowingDetectDev fake;
    SetFakeDetectDev(&fake);
    FakeInstallDir dir(true);
    // Both detach commands are switched on so that the destructor too needs the command object and
    // meets the throwing lookup.
    dir.WriteFile("RunInfo.ini", "[customize]\ngprs_detach=y\nimsi_detach=y\n");
    FakeHost host;
    {
        CDeviceMgrImpl mgr;
        mgr.SetHost(&host);
        EXPECT_EQ(mgr.GetCheckSimRequireInstance(), nullptr);
        EXPECT_TRUE(host.log.Contains("GetCheckSimRequireInstance exception!"));
        // Cleared so that the count below covers just the next two calls, one record for each
        // failed lookup.
        host.log.Clear();
        EXPECT_EQ(mgr.GetUniCommInstance(), nullptr);
        EXPECT_EQ(mgr.GetCardType(), 3);
        EXPECT_EQ(host.log.Records().size(), 2u);
        EXPECT_EQ(host.log.Records()[0].level, 2);
        host.log.Clear();
    }
    // The shutdown goes on without the detach commands.
    EXPECT_EQ(fake.releases.load(), 1);
    EXPECT_TRUE(host.log.Contains("Leave ~CDeviceMgrImpl!"));
    SetFakeDetectDev(nullptr);
}

TEST_F(ForwarderTest, AcceptedSimCodeResumesAWaitingInitialisation)
{
    CDeviceMgrImpl mgr;
    int result = 0;
    // Not waiting: nothing else happens.
    EXPECT_TRUE(mgr.EnterSimCode(1, "1234", &result));
    EXPECT_FALSE(Access::CompleteThreadRunning(mgr));
    // Waiting, but the code is refused: still waiting.
    Access::SetPinPending(mgr, true);
    m_fake.command.enterSimCode = [](int, const char*, int*) { return false; };
    EXPECT_FALSE(mgr.EnterSimCode(1, "0000", &result));
    EXPECT_TRUE(Access::PinPending(mgr));
    // Accepted: the flag is cleared and the completion routine runs.
    m_fake.command.enterSimCode = [](int, const char*, int*) { return true; };
    EXPECT_TRUE(mgr.EnterSimCode(1, "1234", &result));
    EXPECT_FALSE(Access::PinPending(mgr));
    // The completion routine runs on its own thread, so the ready flag is read only after that
    // thread has ended.
    while (Access::CompleteThreadRunning(mgr))
        std::this_thread::yield();
    EXPECT_TRUE(Access::Ready(mgr));
}

TEST(DeviceMgrQueries, IsWin7OrLater)
{
    struct Case {
        platform::OsVersionInfo info;
        bool extendedFails;
        bool plainFails;
        bool expected;
    };
    const uint32_t nt = platform::kPlatformWin32Nt;
    // The minor version matters only when the major is 6: 10.0 passes although its minor is below
    // 1, and 5.9 fails although its minor is above it. Platform 1 fails even with 6.1. The two
    // flags after the version make the extended and the plain query fail; either one alone can be
    // missing, but with both failing the answer is false.
    const Case cases[] = {
        {{6, 1, 7601, nt}, false, false, true},   {{6, 0, 6002, nt}, false, false, false},
        {{6, 2, 9200, nt}, false, false, true},   {{7, 0, 0, nt}, false, false, true},
        {{10, 0, 19041, nt}, false, false, true}, {{5, 1, 2600, nt}, false, false, false},
        {{5, 9, 0, nt}, false, false, false},     {{6, 1, 7601, 1}, false, false, false},
        {{6, 1, 7601, nt}, true, false, true},    {{6, 1, 7601, nt}, false, true, true},
        {{6, 1, 7601, nt}, true, true, false},
    };
    FakeInstallDir dir(false);
    CDeviceMgrImpl mgr;
    for (const Case& c : cases) {
        platform::SetOsVersionForTest(c.info, c.extendedFails, c.plainFails);
        EXPECT_EQ(mgr.IsWin7OrLater(), c.expected)
            << c.info.dwMajorVersion << "." << c.info.dwMinorVersion << " platform " << c.info.dwPlatformId << " fails "
            << c.extendedFails << c.plainFails;
    }
    // The override would otherwise stay in force for whatever test runs next in this process.
    platform::ResetOsVersionForTest();
    EXPECT_TRUE(mgr.IsWin7OrLater());
}

TEST(DeviceMgrQueries, IsStopping)
{
    FakeInstallDir dir(false);
    CDeviceMgrImpl mgr;
    // All four combinations are walked through. Only a present device with the exiting flag clear
    // gives false; a missing device counts as stopping even when no shutdown has begun.
    EXPECT_TRUE(mgr.IsStopping()); // no device yet
    Access::SetDevicePresent(mgr, true);
    EXPECT_FALSE(mgr.IsStopping());
    Access::SetExiting(mgr, true);
    EXPECT_TRUE(mgr.IsStopping());
    Access::SetDevicePresent(mgr, false);
    EXPECT_TRUE(mgr.IsStopping());
    Access::SetExiting(mgr, false);
}
