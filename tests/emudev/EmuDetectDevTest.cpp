#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "EmuDetectDev.h"

using namespace emudev;
using emuscenario::ModemConfig;
using emuscenario::Scenario;

namespace {

// Time stands still until a test moves m_nNow, so a delay can be checked to the millisecond
// without sleeping.
class ManualClock : public IEmuClock {
public:
    int64_t NowMs() override { return m_nNow; }
    // Atomic, so that another thread can read the time while a test moves it without a data race.
    std::atomic<int64_t> m_nNow{1000};
};

// One event with its payload copied out, so it can be compared after the callback has returned. An
// event that carries no list and a list event with no devices both leave ports empty, so check the
// code where the difference matters.
struct Raised {
    int code;
    std::vector<int> ports; // 20107
    int state;              // 20507
};

// Events can come from the simulator's thread while the test's thread reads them, so the list is
// touched only under the mutex.
class RecordingSink : public IDeviceEvent {
public:
    bool OnDeviceEvent(int code, void* data) override
    {
        // The state starts at -1, so an event without a SIM state differs from one that reports 0.
        Raised r{code, {}, -1};
        if (code == kEventDeviceList) {
            // What data points to depends on the code, so each cast must stay behind its check of
            // the code.
            const PRODUCT_LIST* list = static_cast<const PRODUCT_LIST*>(data);
            for (int i = 0; i < list->iCount; ++i)
                r.ports.push_back(list->pProducts[i].iPort);
        }
        if (code == kEventSimState)
            r.state = *static_cast<const int*>(data);
        // The record is complete before the lock is taken, so the lock covers just the append.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lstRaised.push_back(r);
        return true;
    }
    // Hands out the events and empties the list in one step under the lock. An event is therefore
    // returned once, and the next call gives only what was raised since.
    std::vector<Raised> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Raised> out;
        out.swap(m_lstRaised);
        return out;
    }
    // Looks without taking, so a waiting loop can poll it and leave the events for a later Take.
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lstRaised.size();
    }

private:
    std::mutex m_mutex;
    std::vector<Raised> m_lstRaised;
};

// Fields not set here keep the ModemConfig defaults, and the tests lean on them: PIN 1234, PUK
// 12345678, three PIN attempts and ten PUK attempts. Changing a default breaks tests that never
// name it.
ModemConfig Modem(int port)
{
    ModemConfig config;
    config.strDeviceId = "DEV" + std::to_string(port);
    config.iPort = port;
    config.strCommandPort = "Port " + std::to_string(port);
    return config;
}

// Builds the caller's side of an activation. The id is spelt as in Modem, DEV5 for port 5, so both
// describe the same device; the fields not set here are zero.
PRODUCT_INFO Product(int port)
{
    PRODUCT_INFO info;
    memset(&info, 0, sizeof(info));
    snprintf(info.szDeviceId, sizeof(info.szDeviceId), "DEV%d", port);
    info.iPort = port;
    return info;
}

class EmuDetectDevTest : public ::testing::Test {
protected:
    // A second call replaces the detector and the clock, but events already in the sink stay
    // there.
    void Make(std::vector<ModemConfig> modems)
    {
        Scenario scenario;
        scenario.lstModems = std::move(modems);
        m_pClock = std::make_shared<ManualClock>();
        m_pDev = std::make_unique<CEmuDetectDev>(scenario, m_pClock);
        m_pDev->SetEventSink(&m_sink);
    }
    // Plugs and activates the modem of the port.
    ICheckSimRequire* Activate(int port)
    {
        m_pDev->Plug(port);
        const PRODUCT_INFO info = Product(port);
        // EXPECT, because ASSERT cannot be used in a function that returns a value. A failed
        // activation is reported and the function still goes on.
        EXPECT_EQ(m_pDev->ActivateDevice(&info), 1);
        // Drops the events of the setup, so a test's own Take starts with what the test itself
        // causes.
        m_sink.Take();
        // Casts across from IUniComm to the SIM interface of the same object; the result is null
        // if the object does not implement it.
        return dynamic_cast<ICheckSimRequire*>(m_pDev->CreateUniCommInstance());
    }
    // Fetched anew for each call. The state does not hang on keeping one pointer: three wrong PINs
    // sent through three such calls still add up.
    IUniComm* Command() { return m_pDev->CreateUniCommInstance(); }

    std::shared_ptr<ManualClock> m_pClock;
    // Declared before m_pDev and so destroyed after it: the detector is given this sink's address
    // and must not outlive it.
    RecordingSink m_sink;
    std::unique_ptr<CEmuDetectDev> m_pDev;
};

} // namespace

// A plug or unplug call raises one event however many ports it names, and the event holds the
// whole set and not just the change: {5}, then {5, 7}, then {7}.
TEST_F(EmuDetectDevTest, PlugAndUnplugRaiseDeviceLists)
{
    Make({Modem(5), Modem(7)});
    m_pDev->Plug(5);
    m_pDev->Plug(std::vector<int>{7, 5}); // 5 is already in: one list with both
    m_pDev->Unplug(5);                    // not in use: only the list
    auto raised = m_sink.Take();
    // ASSERT ends the test on a wrong count, so the indexed reads below stay in range.
    ASSERT_EQ(raised.size(), 3u);
    EXPECT_EQ(raised[0].ports, std::vector<int>{5});
    EXPECT_EQ(raised[1].ports, (std::vector<int>{5, 7}));
    EXPECT_EQ(raised[2].code, kEventDeviceList);
    EXPECT_EQ(raised[2].ports, std::vector<int>{7});
}

TEST_F(EmuDetectDevTest, UnplugOfTheModemInUseRaisesTheRemovalFirst)
{
    Make({Modem(5)});
    Activate(5);
    m_pDev->Unplug(5);
    auto raised = m_sink.Take();
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_EQ(raised[0].code, kEventDeviceRemoved);
    EXPECT_EQ(raised[1].code, kEventDeviceList);
    EXPECT_TRUE(raised[1].ports.empty());
    PRODUCT_INFO current;
    EXPECT_FALSE(m_pDev->GetCurrentProduct(&current));
    EXPECT_EQ(m_pDev->CardType(), dmp::kCardTypeUndecided);
}

// The answers are 0 for refused, 1 for activated and 2 for in use elsewhere in the scenario's
// terms.
TEST_F(EmuDetectDevTest, ActivationAnswersAsTheScenarioSays)
{
    ModemConfig fail = Modem(1);
    fail.activate = emuscenario::ActivateMode::Fail;
    ModemConfig used = Modem(2);
    used.activate = emuscenario::ActivateMode::InUse;
    Make({fail, used, Modem(3)});
    m_pDev->Plug(std::vector<int>{1, 2, 3});
    const PRODUCT_INFO a = Product(1), b = Product(2), c = Product(3), missing = Product(9);
    EXPECT_EQ(m_pDev->ActivateDevice(&a), 0);
    EXPECT_EQ(m_pDev->ActivateDevice(&b), 2);
    EXPECT_EQ(m_pDev->ActivateDevice(&c), 1);
    // An unknown device and a null pointer are refused, and neither disturbs the modem already in
    // use: port 3 is still current below.
    EXPECT_EQ(m_pDev->ActivateDevice(&missing), 0);
    EXPECT_EQ(m_pDev->ActivateDevice(nullptr), 0);
    PRODUCT_INFO current;
    ASSERT_TRUE(m_pDev->GetCurrentProduct(&current));
    EXPECT_EQ(current.iPort, 3);
    EXPECT_STREQ(current.szDeviceId, "DEV3");
}

// Being in the scenario is not enough. Nothing is plugged here, so a product that matches a
// configured modem is still refused.
TEST_F(EmuDetectDevTest, UnpluggedModemCannotBeActivated)
{
    Make({Modem(4)});
    const PRODUCT_INFO info = Product(4);
    EXPECT_EQ(m_pDev->ActivateDevice(&info), 0);
}

TEST_F(EmuDetectDevTest, SimIsReadyAfterItsDelay)
{
    ModemConfig slow = Modem(5);
    slow.nSimReadyAfterMs = 3000;
    Make({slow});
    ICheckSimRequire* sim = Activate(5);
    ASSERT_NE(sim, nullptr);
    EXPECT_FALSE(sim->IsSimReady());
    // The clock stood at 1000 during activation, so 3999 is one millisecond too early and 4000 is
    // the first ready moment. The limit itself counts as ready.
    m_pClock->m_nNow += 2999;
    EXPECT_FALSE(sim->IsSimReady());
    m_pClock->m_nNow += 1;
    EXPECT_TRUE(sim->IsSimReady());
}

TEST_F(EmuDetectDevTest, PinStateAndRequestFollowTheCard)
{
    ModemConfig config = Modem(5);
    config.bPinEnabled = true;
    Make({config});
    ICheckSimRequire* sim = Activate(5);
    unsigned char state = 0, second = 0;
    char text[128];
    int error = -1;
    ASSERT_TRUE(sim->GetPinState(&state, &second, text, &error));
    EXPECT_EQ(state, kPinStatePin);
    EXPECT_EQ(second, 3);
    EXPECT_STREQ(text, "SIM PIN");
    int value = 0;
    ASSERT_TRUE(Command()->QueryPinRequest(0, &value, &error));
    EXPECT_EQ(value, kPinRequestPin);

    unsigned char attempts = 0;
    int code = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Command()->VerifyPin(0, "0000", &attempts, &code));
    EXPECT_EQ(attempts, 0);
    EXPECT_EQ(code, dmp::kCmePukRequired);
    ASSERT_TRUE(sim->GetPinState(&state, &second, text, &error));
    EXPECT_EQ(state, kPinStatePuk);
    EXPECT_EQ(second, 10);
    ASSERT_TRUE(Command()->QueryPinRequest(0, &value, &error));
    EXPECT_EQ(value, kPinRequestPuk);

    EXPECT_FALSE(Command()->UnblockPin(0, "00000000", "4321", &attempts, &code));
    EXPECT_EQ(attempts, 9);
    attempts = 77;
    EXPECT_TRUE(Command()->UnblockPin(0, "12345678", "4321", &attempts, &code));
    EXPECT_EQ(attempts, 77); // untouched on success
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(Command()->QueryPinRequest(0, &value, &error));
    EXPECT_EQ(value, kPinRequestNone);
}

TEST_F(EmuDetectDevTest, PinInfoReportsAttemptsAndEnabled)
{
    ModemConfig config = Modem(5);
    config.bPinEnabled = true;
    // Starts below the usual three, so the answer must come from the scenario and not from a fixed
    // number.
    config.nPinAttempts = 2;
    Make({config});
    Activate(5);
    unsigned char pin = 0, puk = 0;
    int enabled = 0, error = 0;
    ASSERT_TRUE(Command()->GetPinInfo(0, &pin, &puk, &enabled, &error));
    EXPECT_EQ(pin, 2);
    EXPECT_EQ(puk, 10);
    EXPECT_EQ(enabled, 1);
    // There is no code of kind 5, so the call fails even though every pointer is valid.
    EXPECT_FALSE(Command()->GetPinInfo(5, &pin, &puk, &enabled, &error));
    // Null pointers are tolerated.
    EXPECT_TRUE(Command()->GetPinInfo(0, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(EmuDetectDevTest, EnableDisableAndChangeChangeTheSim)
{
    Make({Modem(5)});
    Activate(5);
    int code = 0;
    EXPECT_TRUE(Command()->EnablePin(0, "1234", &code));
    EXPECT_TRUE(Command()->ChangePin(0, "1234", "8888", &code));
    EXPECT_FALSE(Command()->DisablePin(0, "1234", &code));
    EXPECT_EQ(code, dmp::kCmeWrongCode);
    EXPECT_TRUE(Command()->DisablePin(0, "8888", &code));
    unsigned char pin = 0, puk = 0;
    int enabled = 1, error = 0;
    ASSERT_TRUE(Command()->GetPinInfo(0, &pin, &puk, &enabled, &error));
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(pin, 3);
}

TEST_F(EmuDetectDevTest, BadCodeTextsAreRefusedSafely)
{
    Make({Modem(5)});
    Activate(5);
    unsigned char attempts = 0;
    int code = 0;
    EXPECT_FALSE(Command()->VerifyPin(0, nullptr, &attempts, &code));
    EXPECT_FALSE(Command()->UnblockPin(0, nullptr, "1234", &attempts, &code));
    EXPECT_FALSE(Command()->ChangePin(0, "1234", nullptr, &code));
    // Far longer than any PIN, so the length has to be handled before the text is used as a code.
    const std::string longCode(5000, '1');
    EXPECT_FALSE(Command()->EnablePin(0, longCode.c_str(), &code));
    // With no place for the attempts or the error, the refusal must come back through the return
    // value alone.
    EXPECT_FALSE(Command()->VerifyPin(0, "1234", nullptr, nullptr));
}

TEST_F(EmuDetectDevTest, NoModemInUseAnswersWithErrors)
{
    Make({Modem(5)});
    ICheckSimRequire* sim = dynamic_cast<ICheckSimRequire*>(Command());
    ASSERT_NE(sim, nullptr);
    EXPECT_FALSE(sim->IsSimReady());
    EXPECT_EQ(sim->GetCardType(), dmp::kCardTypeUndecided);
    unsigned char state = 0, second = 0;
    char text[128];
    int error = 0;
    EXPECT_FALSE(sim->GetPinState(&state, &second, text, &error));
    EXPECT_EQ(error, kErrNoDevice);
    int status = 0;
    EXPECT_FALSE(Command()->GetSimStatus(&status, &error));
    EXPECT_EQ(error, kErrBusy);
    char name[260];
    int length = 0;
    EXPECT_FALSE(sim->GetPortName(3, name, &length));
    int result = 0;
    EXPECT_FALSE(Command()->Restart(&result));
}

// Before a modem is in use (plugged but not activated) every code operation
// answers "no modem" (4); the outputs of the answer are left as they were.
TEST_F(EmuDetectDevTest, NoModemInUseCodeOperationsAnswerNoDevice)
{
    Make({Modem(5)});
    m_pDev->Plug(5);
    m_sink.Take();
    IUniComm* command = Command();
    ICheckSimRequire* sim = dynamic_cast<ICheckSimRequire*>(command);
    ASSERT_NE(sim, nullptr);
    struct Case {
        const char* name;
        std::function<bool(int*)> call; // the error or code word
    };
    unsigned char pinLeft = 77;
    unsigned char pukLeft = 77;
    int enabled = 77;
    int value = 77;
    unsigned char flag = 77;
    unsigned char attempts = 0;
    const Case cases[] = {
        {"VerifyPin", [&](int* code) { return command->VerifyPin(0, "1234", &attempts, code); }},
        {"UnblockPin", [&](int* code) { return command->UnblockPin(0, "12345678", "4321", &attempts, code); }},
        {"ChangePin", [&](int* code) { return command->ChangePin(0, "1234", "4321", code); }},
        {"EnablePin", [&](int* code) { return command->EnablePin(0, "1234", code); }},
        {"DisablePin", [&](int* code) { return command->DisablePin(0, "1234", code); }},
        {"EnterSimCode", [&](int* code) { return sim->EnterSimCode(0, "1234", code); }},
        {"GetPinInfo", [&](int* error) { return command->GetPinInfo(0, &pinLeft, &pukLeft, &enabled, error); }},
        {"QueryPinRequest", [&](int* error) { return command->QueryPinRequest(0, &value, error); }},
        {"AutoCheckSimLock", [&](int* error) { return command->AutoCheckSimLock(&value, &flag, error); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int word = -1;
        EXPECT_FALSE(c.call(&word));
        EXPECT_EQ(word, 4);
    }
    EXPECT_EQ(pinLeft, 77);
    EXPECT_EQ(pukLeft, 77);
    EXPECT_EQ(enabled, 77);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(flag, 77);
}

// An accepted code leaves the caller's attempts byte as it was and sets the
// code to 0; a refused one writes the attempts left.
TEST_F(EmuDetectDevTest, AcceptedCodeLeavesTheAttemptsAlone)
{
    struct Case {
        const char* name;
        int kind;
        const char* code;
        bool accepted;
        int attemptsAfter; // 77: untouched
        int codeAfter;
    };
    const Case cases[] = {
        {"the PIN", 0, "1234", true, 77, 0},
        {"the PIN2", 1, "5678", true, 77, 0},
        {"a wrong PIN", 0, "0000", false, 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModemConfig config = Modem(5);
        config.bPinEnabled = true;
        Make({config});
        Activate(5);
        unsigned char attempts = 77;
        int code = -1;
        EXPECT_EQ(Command()->VerifyPin(static_cast<unsigned char>(c.kind), c.code, &attempts, &code), c.accepted);
        EXPECT_EQ(attempts, c.attemptsAfter);
        EXPECT_EQ(code, c.codeAfter);
    }
}

TEST_F(EmuDetectDevTest, SimStatusPortNameAndRecord)
{
    ModemConfig absent = Modem(6);
    absent.nSimStatus = dmp::kSimStatusAbsent;
    Make({Modem(5), absent});
    ICheckSimRequire* sim = Activate(5);
    int status = 0, error = 0;
    ASSERT_TRUE(Command()->GetSimStatus(&status, &error));
    EXPECT_EQ(status, dmp::kSimStatusPresent);
    char name[260];
    int length = 0;
    ASSERT_TRUE(sim->GetPortName(3, name, &length));
    EXPECT_STREQ(name, "Port 5");
    EXPECT_EQ(length, 6);
    EXPECT_FALSE(sim->GetPortName(1, name, &length));
    unsigned char record[24] = {0};
    int word = 0;
    ASSERT_TRUE(sim->ReadSimRecord(record, &word));
    EXPECT_TRUE(m_pDev->CheckSimRecord(record));
    const unsigned char empty[24] = {0};
    EXPECT_FALSE(m_pDev->CheckSimRecord(empty));
    EXPECT_FALSE(m_pDev->CheckSimRecord(nullptr));

    Activate(6);
    ASSERT_TRUE(Command()->GetSimStatus(&status, &error));
    EXPECT_EQ(status, dmp::kSimStatusAbsent);
    EXPECT_FALSE(Command()->QueryPinRequest(0, &status, &error));
    EXPECT_EQ(error, dmp::kCmeNoSim);
}

TEST_F(EmuDetectDevTest, RemovingTheSimOfTheModemInUseRaisesNoSim)
{
    Make({Modem(5), Modem(6)});
    Activate(5);
    m_pDev->Plug(6);
    m_sink.Take();
    m_pDev->RemoveSim(6); // not in use: no event
    m_pDev->RemoveSim(5);
    m_pDev->RemoveSim(5); // already out: nothing
    auto raised = m_sink.Take();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].code, kEventSimState);
    EXPECT_EQ(raised[0].state, 255);
    m_pDev->InsertSim(5);
    raised = m_sink.Take();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].state, dmp::kSimStatusPresent);
}

TEST_F(EmuDetectDevTest, LockStateIsReportedAndClearedByARestart)
{
    ModemConfig locked = Modem(5);
    locked.nLockState = 1;
    // No extra delay for the restart, which keeps the wait below short.
    locked.nRestartMs = 0;
    Make({locked});
    Activate(5);
    int state = 0, error = 0;
    // Starts at 9 so that the 0 checked below must have been written by the call.
    unsigned char flag = 9;
    ASSERT_TRUE(Command()->AutoCheckSimLock(&state, &flag, &error));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(flag, 0);
    int result = -1;
    ASSERT_TRUE(Command()->Restart(&result));
    EXPECT_EQ(result, 0);
    // The restart unplugs and replugs on the emulator's thread.
    for (int i = 0; i < 200 && m_sink.Count() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop gives up after about a second, 200 waits of 5 ms. A missing event then shows as a
    // wrong count here and not as a hang.
    auto raised = m_sink.Take();
    ASSERT_EQ(raised.size(), 3u);
    EXPECT_EQ(raised[0].code, kEventDeviceRemoved);
    EXPECT_TRUE(raised[1].ports.empty());
    EXPECT_EQ(raised[2].ports, std::vector<int>{5});
    // The restart took the modem out of use, so it has to be activated again before its lock state
    // can be asked.
    const PRODUCT_INFO info = Product(5);
    ASSERT_EQ(m_pDev->ActivateDevice(&info), 1);
    ASSERT_TRUE(Command()->AutoCheckSimLock(&state, &flag, &error));
    EXPECT_EQ(state, 0);
}

TEST_F(EmuDetectDevTest, TimelineRunsOnTheEmulatorsThread)
{
    Scenario scenario;
    scenario.lstModems = {Modem(5)};
    emuscenario::TimelineStep plug;
    plug.kind = emuscenario::ActionKind::Plug;
    plug.iPort = 5;
    plug.lstPorts = {5};
    emuscenario::TimelineStep event;
    event.kind = emuscenario::ActionKind::Event;
    event.nCode = 20001;
    event.nAfterMs = 5;
    emuscenario::TimelineStep unplug = plug;
    unplug.kind = emuscenario::ActionKind::Unplug;
    scenario.lstTimeline = {plug, event, unplug};
    CEmuDetectDev dev(scenario);
    dev.SetEventSink(&m_sink);
    EXPECT_EQ(m_sink.Count(), 0u); // nothing before Start
    dev.Start();
    for (int i = 0; i < 400 && (m_sink.Count() < 3 || dev.PendingSteps() > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto raised = m_sink.Take();
    ASSERT_EQ(raised.size(), 3u);
    EXPECT_EQ(raised[0].ports, std::vector<int>{5});
    EXPECT_EQ(raised[1].code, 20001);
    EXPECT_TRUE(raised[2].ports.empty());
    EXPECT_EQ(dev.PendingSteps(), 0);
}

TEST_F(EmuDetectDevTest, ReleaseStopsTheTimelineAndCallsTheHook)
{
    Scenario scenario;
    scenario.lstModems = {Modem(5)};
    emuscenario::TimelineStep late;
    late.kind = emuscenario::ActionKind::Plug;
    late.iPort = 5;
    late.lstPorts = {5};
    // A minute away, so the step is still pending when Release is called and must not be waited
    // for.
    late.nAfterMs = 60000;
    scenario.lstTimeline = {late};
    auto dev = std::make_unique<CEmuDetectDev>(scenario);
    dev->SetEventSink(&m_sink);
    dev->Start();
    EXPECT_EQ(dev->PendingSteps(), 1);
    bool released = false;
    dev->SetReleaseHook([&](CEmuDetectDev* self) {
        released = true;
        // Compared before the reset, since dev holds null afterwards.
        EXPECT_EQ(self, dev.get());
        // Destroys the detector from inside its own Release, so Release must not touch the object
        // once the hook has run.
        dev.reset();
    });
    dev->Release();
    EXPECT_TRUE(released);
    EXPECT_EQ(m_sink.Count(), 0u);
}

// An id that is not in the scenario and a null id both give kind 0.
TEST_F(EmuDetectDevTest, DeviceKindComesFromTheScenario)
{
    ModemConfig config = Modem(5);
    config.nDeviceKind = 4;
    Make({config});
    EXPECT_EQ(m_pDev->GetDeviceKind("DEV5"), 4);
    EXPECT_EQ(m_pDev->GetDeviceKind("OTHER"), 0);
    EXPECT_EQ(m_pDev->GetDeviceKind(nullptr), 0);
}
