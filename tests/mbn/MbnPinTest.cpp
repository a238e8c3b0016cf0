#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "MbnTestSupport.h"
#include "Platform/KernelEvent.h"
#include "PlatformTestHooks.h"

using mbntest::MbnTest;

namespace {

// Start values that none of the expected results equals, so a check against them shows that an
// operation left its output alone.
constexpr unsigned char kUntouchedAttempts = 77;
constexpr int kUntouchedCode = -5;

class MbnPinTest : public MbnTest {};

TEST_F(MbnPinTest, RightPinSucceedsAndTouchesNothing)
{
    AddModem();
    CMbnPin& pin = StartedPin();
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    // Success is told by the return value alone; a caller must not expect an attempts count or a
    // code from it.
    EXPECT_TRUE(pin.VerifyPin(0, "1234", &attempts, &code));
    EXPECT_EQ(attempts, kUntouchedAttempts);
    EXPECT_EQ(code, kUntouchedCode);
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::VerifyPin() Enter!"));
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::VerifyPin()  S_OK !"));
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::CMbnPin()"));
    EXPECT_TRUE(m_host.log.Contains("CMbnBase::CMbnBase()"));
}

TEST_F(MbnPinTest, WrongPinGivesTheAttemptsOfItsCompletion)
{
    const emuos::EmuModemInfo modem = AddModem();
    CMbnPin& pin = StartedPin();
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    // The attempts come from the completion of this very request: 2 after the first wrong PIN, 1
    // after the second.
    EXPECT_FALSE(pin.VerifyPin(0, "0000", &attempts, &code));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(code, kUntouchedCode);
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::VerifyPin()  GetOperationStatus() != S_OK !"));
    EXPECT_FALSE(pin.VerifyPin(0, "0000", &attempts, &code));
    EXPECT_EQ(attempts, 1);

    // Only the low byte of the reported count is kept.
    emuos::SetPinRequestHook([](const emuos::PinRequest&) {
        // 0x1FE is 510; the output is an unsigned char, so 0xFE, which is 254, arrives.
        return std::optional<emuos::PinCompletion>(emuos::PinCompletion{E_FAIL, 0x1FE});
    });
    EXPECT_FALSE(pin.VerifyPin(0, "0000", &attempts, &code));
    EXPECT_EQ(attempts, 0xFE);
    // The hook replaced only the reported completion. The card still counted the third wrong PIN,
    // so its own attempts went from 1 to 0.
    EXPECT_EQ(emuos::GetPinState(modem.netCfgInstanceId)->pin1Attempts, 0);
}

TEST_F(MbnPinTest, SecondPinUsesPinTwo)
{
    const emuos::EmuModemInfo modem = AddModem();
    CMbnPin& pin = StartedPin();
    unsigned char attempts = 0;
    int code = 0;
    // Kind 1 selects the second PIN, whose value is "5678". The first PIN's "1234" is therefore
    // wrong here, and it costs an attempt of the second PIN only: 2 left there, 3 on the first.
    EXPECT_TRUE(pin.VerifyPin(1, "5678", &attempts, &code));
    EXPECT_FALSE(pin.VerifyPin(1, "1234", &attempts, &code));
    EXPECT_EQ(emuos::GetPinState(modem.netCfgInstanceId)->pin2Attempts, 2);
    EXPECT_EQ(emuos::GetPinState(modem.netCfgInstanceId)->pin1Attempts, 3);
}

TEST_F(MbnPinTest, UnknownKindGives266WithoutARequest)
{
    AddModem();
    CMbnPin& pin = StartedPin();
    // Kinds 0 and 1 are the known ones; 2 is the first value past them and 255 the largest that
    // the type can hold.
    for (unsigned char kind : {2, 3, 255}) {
        int code = kUntouchedCode;
        unsigned char attempts = kUntouchedAttempts;
        EXPECT_FALSE(pin.VerifyPin(kind, "1234", &attempts, &code));
        EXPECT_EQ(code, 266);
        // Set back before each operation, or a 266 left by the previous one would hide an
        // operation that writes nothing.
        code = kUntouchedCode;
        EXPECT_FALSE(pin.ChangePin(kind, "1234", "4321", &code));
        EXPECT_EQ(code, 266);
        code = kUntouchedCode;
        EXPECT_FALSE(pin.UnblockPin(kind, "12345678", "4321", &attempts, &code));
        EXPECT_EQ(code, 266);
        code = kUntouchedCode;
        EXPECT_FALSE(pin.SetPinEnabled(kind, "1234", &code, 1));
        EXPECT_EQ(code, 266);
        EXPECT_EQ(attempts, kUntouchedAttempts);
    }
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::VerifyPin() Leave 266 !"));
    // The kind is checked before the service is called, so not one request went out.
    EXPECT_EQ(emuos::GetCounters().pinRequests, 0);
}

TEST_F(MbnPinTest, NoSelectedInterfaceGives266)
{
    AddModem();
    // Built by hand and without SelectDevice, so the worker runs but has no interface to send
    // requests to. The code is the same 266 as for an unknown kind; only the log and debug texts
    // tell the two apart.
    m_pin.reset(new CMbnPin());
    ASSERT_EQ(m_pin->StartWorker(), S_OK);
    int code = 0;
    EXPECT_FALSE(m_pin->VerifyPin(0, "1234", nullptr, &code));
    EXPECT_EQ(code, 266);
    EXPECT_TRUE(m_debug.Contains(L"Get IMbnInterface failed\n"));
    EXPECT_TRUE(m_host.log.Contains("Get IMbnInterface Failed!"));
}

TEST_F(MbnPinTest, RefusedRequestsGiveTheirCodes)
{
    const emuos::EmuModemInfo modem = AddModem();
    CMbnPin& pin = StartedPin();
    // One row for each refusal, with the code expected from each operation. Verify, change and
    // enable give 267 for all three refusals. Unblock writes a code, 265, only for E_ACCESSDENIED
    // and otherwise leaves the caller's value.
    struct Case {
        HRESULT refusal;
        int verify, change, enable, unblock;
    };
    const Case cases[] = {
        {E_FAIL, 267, 267, 267, kUntouchedCode},
        {E_ACCESSDENIED, 267, 267, 267, 265},
        {E_INVALIDARG, 267, 267, 267, kUntouchedCode},
    };
    for (const Case& c : cases) {
        emuos::EmuMbnBehaviour behaviour;
        // A refusal is the result of the request call itself. There is no completion to wait for,
        // and the attempts stay untouched in every case.
        behaviour.requestResult = c.refusal;
        emuos::SetMbnBehaviour(modem.netCfgInstanceId, behaviour);
        unsigned char attempts = kUntouchedAttempts;
        int code = kUntouchedCode;
        EXPECT_FALSE(pin.VerifyPin(0, "1234", &attempts, &code));
        EXPECT_EQ(code, c.verify);
        code = kUntouchedCode;
        EXPECT_FALSE(pin.ChangePin(0, "1234", "4321", &code));
        EXPECT_EQ(code, c.change);
        code = kUntouchedCode;
        EXPECT_FALSE(pin.SetPinEnabled(0, "1234", &code, 0));
        EXPECT_EQ(code, c.enable);
        code = kUntouchedCode;
        EXPECT_FALSE(pin.UnblockPin(0, "12345678", "4321", &attempts, &code));
        EXPECT_EQ(code, c.unblock);
        EXPECT_EQ(attempts, kUntouchedAttempts);
    }
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::VerifyPin() Leave 267 !"));
}

TEST_F(MbnPinTest, NoCompletionWithinThirtySeconds)
{
    const emuos::EmuModemInfo modem = AddModem();
    CMbnPin& pin = StartedPin();
    emuos::EmuMbnBehaviour behaviour;
    // The request is accepted but nothing answers it, so only the time limit can end the wait.
    behaviour.completes = false;
    emuos::SetMbnBehaviour(modem.netCfgInstanceId, behaviour);
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    const int64_t start = VirtualNow();
    EXPECT_FALSE(pin.VerifyPin(0, "1234", &attempts, &code));
    const int64_t waited = VirtualNow() - start;
    EXPECT_GE(waited, 30000);
    // The upper bound shows that the limit applies once and that no second wait follows it.
    EXPECT_LT(waited, 31000);
    EXPECT_EQ(attempts, kUntouchedAttempts);
    EXPECT_EQ(code, kUntouchedCode);
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::VerifyPin()  ret != WAIT_OBJECT_0 !"));
}

TEST_F(MbnPinTest, RemovalOfTheModemsInterfaceEndsTheWaitAtOnce)
{
    const emuos::EmuModemInfo modem = AddModem();
    CMbnPin& pin = StartedPin();
    // The modem goes while VerifyPin is waiting, which is why the removal is made from the hook
    // and not before the call.
    emuos::SetPinRequestHook([&](const emuos::PinRequest&) {
        emuos::RemoveModem(modem.modemId); // unplugged while the request is out
        return std::optional<emuos::PinCompletion>();
    });
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    const int64_t start = VirtualNow();
    EXPECT_FALSE(pin.VerifyPin(0, "1234", &attempts, &code));
    // Without the removal event the wait would last the full 30 seconds.
    EXPECT_LT(VirtualNow() - start, 30000);
    EXPECT_EQ(attempts, kUntouchedAttempts);
    EXPECT_EQ(code, kUntouchedCode);
}

TEST_F(MbnPinTest, RemovalOfAnotherModemKeepsTheWaitGoing)
{
    const emuos::EmuModemInfo own = AddModem(L"Sim WWAN Adapter");
    const emuos::EmuModemInfo other = AddModem(L"Other Adapter");
    CMbnPin& pin = StartedPin(L"Sim WWAN Adapter");
    // The empty optional leaves the completion to the card. The right PIN then gives true, which
    // it could not if the other modem's removal had ended the wait.
    emuos::SetPinRequestHook([&](const emuos::PinRequest&) {
        emuos::RemoveModem(other.modemId); // its removal is delivered before this completion
        return std::optional<emuos::PinCompletion>();
    });
    int code = kUntouchedCode;
    EXPECT_TRUE(pin.VerifyPin(0, "1234", nullptr, &code));

    // Removal of another modem and no completion: the wait runs its full time.
    const emuos::EmuModemInfo third = AddModem(L"Third Adapter");
    emuos::SetPinRequestHook([&](const emuos::PinRequest&) {
        emuos::RemoveModem(third.modemId);
        return std::optional<emuos::PinCompletion>();
    });
    emuos::EmuMbnBehaviour silent;
    // With no completion to come, a removal wrongly taken as the own modem's would be the only
    // thing to end the wait early, so the full 30 seconds show that it was ignored.
    silent.completes = false;
    emuos::SetMbnBehaviour(own.netCfgInstanceId, silent);
    const int64_t start = VirtualNow();
    EXPECT_FALSE(pin.VerifyPin(0, "1234", nullptr, &code));
    EXPECT_GE(VirtualNow() - start, 30000);
    EXPECT_EQ(code, kUntouchedCode);
}

TEST_F(MbnPinTest, RemovalIsTakenAsTheModemsWhenItsConnectionCannotBeRead)
{
    AddModem(L"Sim WWAN Adapter");
    const emuos::EmuModemInfo other = AddModem(L"Other Adapter");
    CMbnPin& pin = StartedPin(L"Sim WWAN Adapter");
    emuos::EmuFaults faults;
    // Set after StartedPin, so the start is not affected. The sink can then no longer find out
    // from the connections which modem was removed.
    faults.failGetConnections = true;
    emuos::SetFaults(faults);
    emuos::SetPinRequestHook([&](const emuos::PinRequest& request) {
        emuos::RemoveModem(other.modemId);
        emuos::EmuMbnBehaviour silent;
        // Completions are switched off, so an end before 30 seconds can only come from the
        // removal. If the removed modem cannot be told, the operation gives up at once and does
        // not wait out the limit.
        silent.completes = false;
        emuos::SetMbnBehaviour(request.interfaceId, silent);
        return std::optional<emuos::PinCompletion>();
    });
    const int64_t start = VirtualNow();
    EXPECT_FALSE(pin.VerifyPin(0, "1234", nullptr, nullptr));
    EXPECT_LT(VirtualNow() - start, 30000);
    EXPECT_TRUE(m_debug.Contains(L" GetConnections failed.\n"));
}

TEST_F(MbnPinTest, UninitEventsRemovesBothRegistrationsOnce)
{
    AddModem();
    CMbnPin& pin = StartedPin();
    // The worker registered two sinks, and UninitEvents must take back both.
    EXPECT_EQ(emuos::GetCounters().advisedSinks, 2);
    EXPECT_EQ(pin.UninitEvents(), 0);
    EXPECT_EQ(emuos::GetCounters().advisedSinks, 0);
    // A completion reaches the object through its sinks, so after their removal even the right PIN
    // gives false.
    EXPECT_FALSE(pin.VerifyPin(0, "1234", nullptr, nullptr)); // no sinks any more
    // The registration is already gone, so removing it again reports that there is no connection.
    EXPECT_EQ(pin.UnadviseInterfaceMgrEvents(), CONNECT_E_NOCONNECTION);
    EXPECT_TRUE(m_debug.Contains(L"m_pConnectionPoint->Unadvise failed.\n "));
}

TEST_F(MbnPinTest, ChangeUnblockEnableAndDisableReachTheSim)
{
    const emuos::EmuModemInfo modem = AddModem();
    CMbnPin& pin = StartedPin();
    int code = kUntouchedCode;
    unsigned char attempts = kUntouchedAttempts;
    // The card asks for its PIN first; while it does, nothing else is taken.
    EXPECT_FALSE(pin.ChangePin(0, "1234", "4321", &code));
    // The PUK is right, but PIN attempts remain, so the card does not take an unblock. Its
    // completion reports 0 attempts.
    EXPECT_FALSE(pin.UnblockPin(0, "12345678", "1111", &attempts, &code));
    EXPECT_EQ(attempts, 0);
    ASSERT_TRUE(pin.VerifyPin(0, "1234", &attempts, &code));
    EXPECT_TRUE(pin.ChangePin(0, "1234", "4321", &code));
    EXPECT_EQ(emuos::GetPinState(modem.netCfgInstanceId)->pin1, "4321");
    // A wrong old PIN takes the attempts from 3 to 2; the right PIN in the next call brings them
    // back to 3.
    EXPECT_FALSE(pin.ChangePin(0, "9999", "1111", &code));
    EXPECT_TRUE(pin.SetPinEnabled(0, "4321", &code, 0));
    EXPECT_FALSE(emuos::GetPinState(modem.netCfgInstanceId)->pin1Enabled);
    EXPECT_TRUE(pin.SetPinEnabled(0, "4321", &code, 1));
    EXPECT_TRUE(emuos::GetPinState(modem.netCfgInstanceId)->pin1Enabled);
    // The PIN is already enabled, yet the wrong value still costs an attempt: 3 to 2. The request
    // was completed, so no code is written.
    EXPECT_FALSE(pin.SetPinEnabled(0, "0000", &code, 1));
    EXPECT_EQ(code, kUntouchedCode);

    // Three wrong codes in a row block it (the wrong change and the wrong
    // enable above were two; a right one in between gives the attempts
    // back); a wrong PUK reports the PUK attempts left.
    EXPECT_FALSE(pin.ChangePin(0, "0000", "1111", &code));
    // The count goes from the 2 left by the wrong enable to 1, and the next wrong change takes it
    // to 0.
    EXPECT_EQ(emuos::GetPinState(modem.netCfgInstanceId)->pin1Attempts, 1);
    EXPECT_FALSE(pin.ChangePin(0, "0000", "1111", &code));
    EXPECT_EQ(emuos::GetPinState(modem.netCfgInstanceId)->pin1Attempts, 0);
    // Even the right PIN is refused now, since the card asks for its PUK.
    EXPECT_FALSE(pin.VerifyPin(0, "4321", &attempts, &code));
    EXPECT_FALSE(pin.UnblockPin(0, "00000000", "1111", &attempts, &code));
    EXPECT_EQ(attempts, 9);
    // The right PUK sets the new PIN and gives the PUK its full count back: 9 after the wrong one,
    // 10 again here.
    EXPECT_TRUE(pin.UnblockPin(0, "12345678", "1111", &attempts, &code));
    EXPECT_EQ(emuos::GetPinState(modem.netCfgInstanceId)->puk1Attempts, 10);
    EXPECT_EQ(emuos::GetPinState(modem.netCfgInstanceId)->pin1, "1111");
    EXPECT_EQ(code, kUntouchedCode);
}

TEST_F(MbnPinTest, NullTextsAndOutputsAreHandled)
{
    AddModem();
    CMbnPin& pin = StartedPin();
    EXPECT_FALSE(pin.VerifyPin(0, nullptr, nullptr, nullptr)); // refused by the service, no code to write
    // Kind 5 would write 266 and the wrong PIN below would write its attempts. With null outputs
    // both results are dropped and only false is returned.
    EXPECT_FALSE(pin.VerifyPin(5, "1234", nullptr, nullptr));
    EXPECT_FALSE(pin.VerifyPin(0, "0000", nullptr, nullptr));
    EXPECT_TRUE(pin.VerifyPin(0, "1234", nullptr, nullptr));
}

TEST_F(MbnPinTest, FailedInitialisationMakesEveryOperationFailWithoutCode)
{
    AddModem();
    emuos::EmuFaults faults;
    // Set before the object is made, because the managers are created while the worker starts.
    faults.failCreateInterfaceManager = true;
    emuos::SetFaults(faults);
    m_pin.reset(new CMbnPin());
    EXPECT_EQ(m_pin->StartWorker(), S_OK); // the worker ran; its managers are missing
    EXPECT_TRUE(m_debug.Contains(L"InitInterfaceMgr failed.\n"));
    EXPECT_TRUE(m_host.log.Contains("InitInterfaceMgr Failed!"));
    m_pin->SelectDevice(L"Sim WWAN Adapter");
    int code = kUntouchedCode;
    unsigned char attempts = kUntouchedAttempts;
    // No operation has a manager to work with. Each returns false and leaves code and attempts
    // alone, so a caller cannot learn the cause from the outputs.
    EXPECT_FALSE(m_pin->VerifyPin(0, "1234", &attempts, &code));
    EXPECT_FALSE(m_pin->ChangePin(0, "1234", "1", &code));
    EXPECT_FALSE(m_pin->UnblockPin(0, "1", "1", &attempts, &code));
    EXPECT_FALSE(m_pin->SetPinEnabled(0, "1234", &code, 1));
    EXPECT_EQ(code, kUntouchedCode);
    EXPECT_EQ(attempts, kUntouchedAttempts);
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::VerifyPin() Leave 1 !"));
}

TEST_F(MbnPinTest, FailedConnectionManagerStopsTheSequence)
{
    AddModem();
    emuos::EmuFaults faults;
    // The connection manager fails after the interface manager was created, so the start stops
    // halfway, before the sinks are registered. StartWorker still reports S_OK, and the failure
    // shows only in the operations.
    faults.failCreateConnectionManager = true;
    emuos::SetFaults(faults);
    m_pin.reset(new CMbnPin());
    EXPECT_EQ(m_pin->StartWorker(), S_OK);
    EXPECT_TRUE(m_debug.Contains(L"InitConnectionMgr failed.\n"));
    EXPECT_EQ(emuos::GetCounters().advisedSinks, 0); // no sink registered after the failure
    int code = kUntouchedCode;
    EXPECT_FALSE(m_pin->VerifyPin(0, "1234", nullptr, &code));
    EXPECT_EQ(code, kUntouchedCode);
}

TEST_F(MbnPinTest, WorkerRegistersBothSinksAndReleasesThemAtTheEnd)
{
    AddModem();
    StartedPin();
    EXPECT_EQ(emuos::GetCounters().advisedSinks, 2);
    // COM was initialised once for the whole start, not once for each manager or sink.
    EXPECT_EQ(emuos::GetCounters().comInits, 1);
    EXPECT_TRUE(m_debug.Contains(L"Advise ppvObject succeed.\n"));
    m_pin.reset(); // StopWorker: the worker destroys the object
    EXPECT_TRUE(testsupport::WaitAllReleased()) << testsupport::DescribeCounters();
}

TEST_F(MbnPinTest, StartWorkerFailsWhenComCannotBeInitialised)
{
    emuos::EmuFaults faults;
    faults.failCoInitialize = true;
    emuos::SetFaults(faults);
    m_pin.reset(new CMbnPin());
    // Unlike a missing manager, a failed COM initialisation is reported by StartWorker itself. The
    // operation after it must return false, not wait for a worker that never came up.
    EXPECT_TRUE(FAILED(m_pin->StartWorker()));
    EXPECT_FALSE(m_pin->VerifyPin(0, "1234", nullptr, nullptr));
}

TEST_F(MbnPinTest, StartWorkerFailsWhenTheThreadOrAnEventCannotBeCreated)
{
    // The value is the number of events that may still be created, so 0, 1 and 2 make the first,
    // second and third creation fail. Each of them must give E_FAIL.
    for (int failAfter : {0, 1, 2}) {
        platform::KernelFaults faults;
        faults.failEventAfter = failAfter;
        // Set before the constructor, so the count covers events made there as well as those made
        // in StartWorker.
        platform::SetKernelFaultsForTest(faults);
        m_pin.reset(new CMbnPin());
        EXPECT_EQ(m_pin->StartWorker(), E_FAIL) << failAfter;
        // The faults are cleared before the object is destroyed, so its cleanup runs under normal
        // conditions.
        platform::SetKernelFaultsForTest(platform::KernelFaults());
        m_pin.reset(); // no worker: StopWorker destroys it at once
    }
    platform::KernelFaults faults;
    faults.failThreadCreation = true;
    platform::SetKernelFaultsForTest(faults);
    m_pin.reset(new CMbnPin());
    EXPECT_EQ(m_pin->StartWorker(), E_FAIL);
    platform::SetKernelFaultsForTest(platform::KernelFaults());
}

TEST_F(MbnPinTest, StopWorkerReturnsWithinFiveSecondsWhenTheWorkerHangs)
{
    AddModem();
    StartedPin();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The hook blocks the worker while it removes its sinks. It captures its own copy of the
    // shared future, so it does not depend on a local of this test while it waits.
    emuos::SetUnadviseHook([released] { released.wait(); });
    const int64_t start = VirtualNow();
    m_pin.reset(); // StopWorker
    const int64_t waited = VirtualNow() - start;
    // StopWorker gives up after 5 seconds of virtual time although the worker is still blocked, so
    // the caller is never held longer by a hanging service.
    EXPECT_GE(waited, 5000);
    EXPECT_LT(waited, 6000);
    // Lets the worker go on and finish its cleanup; only after that can the remaining objects be
    // released.
    release.set_value();
    EXPECT_TRUE(testsupport::WaitAllReleased()) << testsupport::DescribeCounters();
}

// Run by the ResetEvent hook of the platform layer.
std::function<void()> g_onEventReset;
void OnEventReset()
{
    if (g_onEventReset)
        g_onEventReset();
}

TEST_F(MbnPinTest, StaleSuccessArrivingDuringTheResetDoesNotAnswerTheNextRequest)
{
    AddModem();
    CMbnPin& pin = StartedPin();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> requests{0};
    emuos::SetPinRequestHook([&requests, released](const emuos::PinRequest&) {
        if (++requests == 1)
            released.wait(); // the answer to the first request is held back
        return std::optional<emuos::PinCompletion>();
    });
    // The first request (the right PIN) is given up after 30 s.
    EXPECT_FALSE(pin.VerifyPin(0, "1234", nullptr, nullptr));

    // Its success reaches the sink while the next request resets its wait.
    const std::thread::id requester = std::this_thread::get_id();
    bool delivered = false;
    g_onEventReset = [&] {
        if (delivered || std::this_thread::get_id() != requester)
            return;
        delivered = true;
        release.set_value();
        emuos::WaitServiceIdle();
    };
    platform::SetEventResetHookForTest(&OnEventReset);
    unsigned char attempts = kUntouchedAttempts;
    const bool accepted = pin.VerifyPin(0, "0000", &attempts, nullptr);
    platform::SetEventResetHookForTest(nullptr);
    g_onEventReset = nullptr;
    ASSERT_TRUE(delivered);
    EXPECT_FALSE(accepted) << "the late success of the first request is not the answer to the second";
    emuos::WaitServiceIdle();
    emuos::SetPinRequestHook(nullptr);
}

TEST_F(MbnPinTest, LateCompletionIsNotTakenForTheNextRequest)
{
    const emuos::EmuModemInfo modem = AddModem();
    CMbnPin& pin = StartedPin();
    emuos::EmuMbnBehaviour silent;
    silent.completes = false;
    emuos::SetMbnBehaviour(modem.netCfgInstanceId, silent);
    // The right PIN, but its completion does not come, so the object returns from this request
    // with the answer still open.
    EXPECT_FALSE(pin.VerifyPin(0, "1234", nullptr, nullptr));
    emuos::SetMbnBehaviour(modem.netCfgInstanceId, emuos::EmuMbnBehaviour());
    unsigned char attempts = 0;
    // The wrong PIN must get the answer of its own request: false with 2 attempts left. Had the
    // earlier request with the right PIN been answered in its place, the result would be true and
    // the attempts would stay 0.
    EXPECT_FALSE(pin.VerifyPin(0, "0000", &attempts, nullptr));
    EXPECT_EQ(attempts, 2);
}

} // namespace
