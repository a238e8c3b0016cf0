// CMbnBase and CMbnPin on real COM activation: CoCreateInstance finds the
// service double through its class registration, SetupAPI lists the USB
// network adapters created for the test, and the PIN requests complete on
// the service's own thread.
#include <memory>
#include <string>

#include "MbnDoubleFixture.h"
#include "MbnPin.h"

using namespace wintest;

namespace {

// Sentinels loaded into the output variables before a call: finding 77 or -5 afterwards shows that
// the call wrote nothing there. Neither value may equal a result that a test expects, such as 2 or
// 9 attempts or code 266.
constexpr unsigned char kUntouchedAttempts = 77;
constexpr int kUntouchedCode = -5;

// Cuts each wide character down to one char, which keeps the text only while it is ASCII. The
// tests need it because GetInterfaceId is compared as narrow text while AddModem returns a wide
// id.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end()); // GUID texts are ASCII
}

// Hands the object to its worker on scope exit, as the device manager does.
struct StopOnExit {
    // Takes the place of delete in PinPtr, so the smart pointer itself does not free the object.
    // After a reset the old pointer must not be used again.
    void operator()(CMbnPin* pin) const
    {
        if (pin)
            pin->StopWorker();
    }
};
using PinPtr = std::unique_ptr<CMbnPin, StopOnExit>;

// Adds the object under test to the service fixture. Most tests add their adapters first, then
// start a pin, and read the service's counters or last request to see what really arrived there.
class MbnWinTest : public MbnDoubleTest {
protected:
    void TearDown() override
    {
        // Must come before the base TearDown, which expects no live objects and no advised sinks
        // and takes away the host and the class registrations. A worker still running would hold
        // its managers and fail those checks.
        m_pin.reset();
        MbnDoubleTest::TearDown();
    }

    // Gives a pin with its worker running and the adapter selected; the adapter must have been
    // added before. The EXPECT checks record a failure but still return the object, and the
    // reference stays valid only until m_pin is reset.
    CMbnPin& StartedPin(const std::wstring& adapter)
    {
        m_pin.reset(new CMbnPin());
        EXPECT_EQ(m_pin->StartWorker(), S_OK);
        EXPECT_TRUE(m_pin->SelectDevice(adapter.c_str()));
        return *m_pin;
    }

    PinPtr m_pin;
};

TEST_F(MbnWinTest, RealActivationCreatesTheRegisteredServer)
{
    // CoCreateInstance needs COM initialised on the calling thread. The other tests mostly leave
    // this to the worker, but this one activates the class on the test's own thread.
    ScopedComApartment apartment;
    ASSERT_TRUE(SUCCEEDED(apartment.Result()));
    // The id is spelled out here, so this activation does not depend on the
    // IID_IMbnInterfaceManager constant that the next test uses.
    const IID interfaceManagerId = {0xDCBBBAB6, 0x201B, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}};
    IUnknown* manager = nullptr;
    ASSERT_EQ(::CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL, interfaceManagerId,
                                 reinterpret_cast<void**>(&manager)),
              S_OK);
    EXPECT_EQ(Service().Counters().managersCreated, 1);
    manager->Release();
    EXPECT_EQ(Service().Counters().liveObjects, 0);
}

// The accounting of the fixture sees what it counts: an id string kept is
// missed, and freed it is seen freed; an interface kept is still alive.
TEST_F(MbnWinTest, AccountingSeesStringsAndObjectsKept)
{
    const std::wstring id = AddModem(L"Acme A1010 Network Adapter");
    ScopedComApartment apartment;
    IMbnInterfaceManager* manager = nullptr;
    ASSERT_EQ(::CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL, IID_IMbnInterfaceManager,
                                 reinterpret_cast<void**>(&manager)),
              S_OK);
    IMbnInterface* modem = nullptr;
    ASSERT_EQ(manager->GetInterface(id.c_str(), &modem), S_OK);
    // The manager goes first so that the modem interface is the only object left, which makes the
    // expected count below exactly 1.
    manager->Release();
    EXPECT_EQ(Service().Counters().liveObjects, 1);
    BSTR text = nullptr;
    ASSERT_EQ(modem->get_InterfaceID(&text), S_OK);
    EXPECT_EQ(std::wstring(text), id);
    MbnDoubleCounters counters = Service().Counters();
    EXPECT_EQ(counters.bstrsHandedOut, 1);
    EXPECT_EQ(counters.bstrsFreed, 0);
    // OLE Automation caches freed BSTR memory unless OANOCACHE=1 is set in the environment. With
    // the cache on, strings can be reused without passing through the allocator, and the watch
    // would miss them.
    EXPECT_EQ(counters.bstrsUntracked, 0) << "run with OANOCACHE=1";
    ::SysFreeString(text);
    // One string handed out and one freed: this is the balance that the base TearDown compares
    // after each test.
    EXPECT_EQ(Service().Counters().bstrsFreed, 1);
    modem->Release();
    EXPECT_EQ(Service().Counters().liveObjects, 0);
}

TEST_F(MbnWinTest, ManagersLiveOnTheWorkerThread)
{
    const std::wstring id = AddModem(L"Acme A1010 Network Adapter");
    m_pin.reset(new CMbnPin());
    ASSERT_EQ(m_pin->StartWorker(), S_OK);
    MbnDoubleCounters counters = Service().Counters();
    EXPECT_EQ(counters.managersCreated, 2); // the interface manager and the connection manager
    EXPECT_EQ(counters.advisedSinks, 2);    // PIN completions and interface removals
    // Kept in a local because the counters are read again after the stop, where the releasing
    // thread is compared with this creating thread.
    const DWORD worker = counters.lastCreatorThread;
    EXPECT_NE(worker, ::GetCurrentThreadId());
    EXPECT_TRUE(m_host.log.Contains("InitInterfaceMgr Success!"));
    EXPECT_TRUE(m_host.log.Contains("InitConnectionMgr Success!"));
    EXPECT_TRUE(m_debug.Contains(L"Advise ppvObject succeed.\n"));

    // Runs StopWorker through the deleter. The counters are read straight afterwards without a
    // wait, so StopWorker may return only once the worker has unadvised both sinks and released
    // both managers.
    m_pin.reset();
    counters = Service().Counters();
    EXPECT_EQ(counters.liveObjects, 0);
    EXPECT_EQ(counters.advisedSinks, 0);
    EXPECT_EQ(counters.unadvises, 2);
    EXPECT_EQ(counters.lastReleaseThread, worker); // released on the thread that created them
}

// COM remembers a class's server once it has been activated in a process;
// this test needs a process of its own (as CTest runs each test).
TEST_F(MbnWinTest, UnregisteredClassFailsEveryOperationWithoutACode)
{
    // Has to happen before StartWorker, since the worker activates the classes as it starts. The
    // base TearDown resets the same pointer again, which does nothing on an empty one.
    m_pInterfaceManagerClass.reset(); // the class as Wine has it: not registered
    AddModem(L"Acme A1010 Network Adapter");
    m_pin.reset(new CMbnPin());
    m_pin->StartWorker();
    EXPECT_TRUE(m_host.log.Contains("InitInterfaceMgr Failed!"));
    EXPECT_TRUE(m_debug.Contains(L"InitInterfaceMgr failed.\n"));
    EXPECT_TRUE(m_pin->SelectDevice(L"Acme A1010 Network Adapter")); // SetupAPI alone
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    // Without an interface manager the call fails and leaves the code alone. This differs from
    // code 266, which the tests below expect when the managers exist but the interface or the PIN
    // object cannot be had.
    EXPECT_FALSE(m_pin->VerifyPin(0, "1234", &attempts, &code));
    EXPECT_EQ(code, kUntouchedCode);
    EXPECT_EQ(attempts, kUntouchedAttempts);
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::VerifyPin() Leave 1 !"));
    // The connection manager's class is still registered, so a count of 0 also shows that the
    // worker does not create that manager once the interface manager has failed.
    EXPECT_EQ(Service().Counters().managersCreated, 0);
}

TEST_F(MbnWinTest, FailedCreationIsReported)
{
    // The class stays registered here, so activation reaches the service double and is refused
    // there, unlike the test above where no server is found. It must be set before the worker
    // starts.
    Service().FailCreation(E_ACCESSDENIED);
    m_pin.reset(new CMbnPin());
    m_pin->StartWorker();
    EXPECT_TRUE(m_host.log.Contains("InitInterfaceMgr Failed!"));
    int code = kUntouchedCode;
    EXPECT_FALSE(m_pin->ChangePin(0, "1234", "4321", &code));
    EXPECT_EQ(code, kUntouchedCode);
}

TEST_F(MbnWinTest, SelectDeviceReadsTheAdaptersNetCfgInstanceId)
{
    const std::wstring id = AddModem(L"Acme A1010 Network Adapter");
    // A second adapter makes the name decide: with a single one, a selection that ignored the name
    // would pass as well.
    AddModem(L"Acme A2020 Network Adapter");
    m_pin.reset(new CMbnPin());
    ASSERT_EQ(m_pin->StartWorker(), S_OK);
    EXPECT_TRUE(m_pin->SelectDevice(L"Acme A1010 Network Adapter"));
    EXPECT_EQ(m_pin->GetInterfaceId(), Narrow(id));
    EXPECT_TRUE(m_host.log.Contains("SelectDevice Leave 3!"));

    struct Case {
        const char* what;
        const wchar_t* name;
    };
    const Case misses[] = {
        {"letter case differs", L"acme a1010 network adapter"},
        {"prefix only", L"Acme A1010"},
        {"unknown", L"Zenith Z1 Adapter"},
        {"empty", L""},
    };
    // Each miss must return false and also keep the id of the last successful selection, so a
    // failed selection does not leave the pin without a device.
    for (const Case& c : misses) {
        EXPECT_FALSE(m_pin->SelectDevice(c.name)) << c.what;
        EXPECT_EQ(m_pin->GetInterfaceId(), Narrow(id)) << c.what << ": the previous id stays";
    }
    EXPECT_FALSE(m_pin->SelectDevice(nullptr));
    EXPECT_TRUE(m_host.log.Contains("SelectDevice Leave 1!"));
}

TEST_F(MbnWinTest, SelectDeviceByDescriptionAndOnlyUsbAdapters)
{
    // This adapter has no friendly name, so it can be found only if SelectDevice also compares the
    // description.
    const std::wstring byDescription = AddModemByDescription(L"Acme B3030 Mobile Broadband");
    // The name matches exactly, so only the bus can rule this adapter out. AddModem still appends
    // a USB id as the second hardware id; the instance id and the first hardware id are the ones
    // that begin with PCI.
    AddModem(L"Acme C4040 Adapter", true, L"PCI\\VEN_ACE1&DEV_4040");
    m_pin.reset(new CMbnPin());
    ASSERT_EQ(m_pin->StartWorker(), S_OK);
    EXPECT_TRUE(m_pin->SelectDevice(L"Acme B3030 Mobile Broadband"));
    EXPECT_EQ(m_pin->GetInterfaceId(), Narrow(byDescription));
    EXPECT_FALSE(m_pin->SelectDevice(L"Acme C4040 Adapter")); // not a USB adapter
    EXPECT_EQ(m_pin->GetInterfaceId(), Narrow(byDescription));
}

TEST_F(MbnWinTest, TwoAdaptersOfOneNameGiveTheFirstInEnumerationOrder)
{
    const std::wstring a = AddModem(L"Acme Twin Adapter");
    const std::wstring b = AddModem(L"Acme Twin Adapter");
    // The order SetupAPI lists them in.
    std::string first;
    {
        ScopedDevInfo set(::SetupDiGetClassDevsW(&GUID_DEVCLASS_NET, nullptr, nullptr, DIGCF_PRESENT));
        ASSERT_TRUE(set.IsValid());
        SP_DEVINFO_DATA data{};
        // SetupAPI checks cbSize to learn the structure's version, and SetupDiEnumDeviceInfo fails
        // if it is not set.
        data.cbSize = sizeof(data);
        // Stops at the first adapter that is one of the twins, or when the enumeration runs out.
        // Other network adapters of the system are passed over, because their ids equal neither a
        // nor b.
        for (DWORD i = 0; first.empty() && ::SetupDiEnumDeviceInfo(set.Get(), i, &data); ++i) {
            ScopedKey key;
            // DIREG_DRV opens the device's driver key, where a network adapter keeps
            // NetCfgInstanceId, and not its hardware key.
            key.Attach(::SetupDiOpenDevRegKey(set.Get(), &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ));
            char value[128] = {};
            // Registry strings may be stored without a terminating null. Offering 127 of the 128
            // zeroed bytes leaves the last one zero, so the comparison below ends inside the
            // buffer.
            DWORD size = sizeof(value) - 1;
            if (key &&
                ::RegQueryValueExA(key.Get(), "NetCfgInstanceId", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                                   &size) == ERROR_SUCCESS &&
                (value == Narrow(a) || value == Narrow(b)))
                first = value;
        }
    }
    ASSERT_FALSE(first.empty());
    m_pin.reset(new CMbnPin());
    ASSERT_EQ(m_pin->StartWorker(), S_OK);
    EXPECT_TRUE(m_pin->SelectDevice(L"Acme Twin Adapter"));
    EXPECT_EQ(m_pin->GetInterfaceId(), first);
}

TEST_F(MbnWinTest, RightPinSucceedsAndTouchesNothing)
{
    const std::wstring id = AddModem(L"Acme A1010 Network Adapter");
    CMbnPin& pin = StartedPin(L"Acme A1010 Network Adapter");
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    // Success is told by the return value alone: neither the attempts nor the code is written, so
    // callers must not read them as results after a true.
    EXPECT_TRUE(pin.VerifyPin(0, "1234", &attempts, &code));
    EXPECT_EQ(attempts, kUntouchedAttempts);
    EXPECT_EQ(code, kUntouchedCode);
    const MbnDoubleRequest request = Service().LastRequest();
    EXPECT_EQ(request.operation, MBN_DOUBLE_ENTER);
    EXPECT_EQ(request.pinType, 2); // MBN_PIN_TYPE_PIN1
    EXPECT_EQ(std::wstring(request.text), L"1234");
    EXPECT_EQ(std::wstring(request.interfaceId), id);
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::VerifyPin() Enter!"));
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::VerifyPin()  S_OK !"));
    EXPECT_TRUE(m_host.log.Contains("Get IMbnInterface Success!"));
}

TEST_F(MbnWinTest, WrongPinGivesTheAttemptsOfItsCompletion)
{
    const std::wstring id = AddModem(L"Acme A1010 Network Adapter");
    CMbnPin& pin = StartedPin(L"Acme A1010 Network Adapter");
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    // The request itself is accepted and the refusal comes with its completion, so the attempts
    // are written and the code is not. PIN1 starts with 3 attempts: this call leaves 2, the same
    // call below leaves 1.
    EXPECT_FALSE(pin.VerifyPin(0, "0000", &attempts, &code));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(code, kUntouchedCode);
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::VerifyPin()  GetOperationStatus() != S_OK !"));
    EXPECT_FALSE(pin.VerifyPin(0, "0000", &attempts, &code));
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(Service().PinState(id).pin1Attempts, 1u);

    // Only the low byte of the reported count is kept.
    MbnDoubleBehaviour behaviour = DefaultBehaviour();
    behaviour.forceStatus = TRUE;
    behaviour.status = E_FAIL;
    // 0x1FE is 510. Stored in an unsigned char it loses the 0x100 and becomes 0xFE, which is 254.
    behaviour.attemptsRemaining = 0x1FE;
    Service().SetBehaviour(id, &behaviour);
    EXPECT_FALSE(pin.VerifyPin(0, "0000", &attempts, &code));
    EXPECT_EQ(attempts, 0xFE);
}

TEST_F(MbnWinTest, SecondPinUsesPinTwo)
{
    const std::wstring id = AddModem(L"Acme A1010 Network Adapter");
    CMbnPin& pin = StartedPin(L"Acme A1010 Network Adapter");
    unsigned char attempts = 0;
    int code = 0;
    EXPECT_TRUE(pin.VerifyPin(1, "5678", &attempts, &code));
    EXPECT_EQ(Service().LastRequest().pinType, 3); // MBN_PIN_TYPE_PIN2
    // 1234 is right for PIN1 but wrong for PIN2. PIN2 therefore drops from 3 attempts to 2 while
    // PIN1 keeps its 3, which shows that the two are counted apart.
    EXPECT_FALSE(pin.VerifyPin(1, "1234", &attempts, &code));
    EXPECT_EQ(Service().PinState(id).pin2Attempts, 2u);
    EXPECT_EQ(Service().PinState(id).pin1Attempts, 3u);
}

TEST_F(MbnWinTest, UnknownKindGives266WithoutARequest)
{
    AddModem(L"Acme A1010 Network Adapter");
    CMbnPin& pin = StartedPin(L"Acme A1010 Network Adapter");
    // Kinds 0 and 1 are PIN1 and PIN2. The values tried are the first two beyond them and the
    // largest that an unsigned char holds.
    for (unsigned char kind : {2, 3, 255}) {
        int code = kUntouchedCode;
        unsigned char attempts = kUntouchedAttempts;
        EXPECT_FALSE(pin.VerifyPin(kind, "1234", &attempts, &code));
        EXPECT_EQ(code, 266);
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
    // A count of 0 proves that all twelve calls, four for each kind, were turned away before any
    // PIN request reached the service.
    EXPECT_EQ(Service().Counters().pinRequests, 0);
}

TEST_F(MbnWinTest, NoPinObjectOrNoInterfaceGives266)
{
    // An adapter the service has no interface for.
    AddModem(L"Acme A1010 Network Adapter", false);
    m_pin.reset(new CMbnPin());
    ASSERT_EQ(m_pin->StartWorker(), S_OK);
    int code = kUntouchedCode;
    EXPECT_FALSE(m_pin->VerifyPin(0, "1234", nullptr, &code));
    EXPECT_EQ(code, 266); // nothing selected yet
    EXPECT_TRUE(m_debug.Contains(L"Get IMbnInterface failed\n"));
    EXPECT_TRUE(m_host.log.Contains("Get IMbnInterface Failed!"));
    // Selecting succeeds because it depends on the adapter's registry data alone; that the service
    // has no such interface shows only when a PIN operation asks for it.
    EXPECT_TRUE(m_pin->SelectDevice(L"Acme A1010 Network Adapter"));
    code = kUntouchedCode;
    EXPECT_FALSE(m_pin->VerifyPin(0, "1234", nullptr, &code));
    EXPECT_EQ(code, 266); // selected, but the service does not know it

    // The PIN manager refuses the PIN object.
    const std::wstring id = AddModem(L"Acme A2020 Network Adapter");
    MbnDoubleBehaviour behaviour = DefaultBehaviour();
    // Here the interface is found and the step after it fails, yet the caller gets the same 266.
    // The code does not tell which of the two steps went wrong.
    behaviour.getPinResult = E_FAIL;
    Service().SetBehaviour(id, &behaviour);
    EXPECT_TRUE(m_pin->SelectDevice(L"Acme A2020 Network Adapter"));
    code = kUntouchedCode;
    EXPECT_FALSE(m_pin->SetPinEnabled(0, "1234", &code, 0));
    EXPECT_EQ(code, 266);
    EXPECT_EQ(Service().Counters().pinRequests, 0);
}

TEST_F(MbnWinTest, RefusedRequestsGiveTheirCodes)
{
    const std::wstring id = AddModem(L"Acme A1010 Network Adapter");
    CMbnPin& pin = StartedPin(L"Acme A1010 Network Adapter");
    // One refusal and the code expected from each operation. Verify, change and enable give 267
    // for every refusal listed; unblock sets a code, 265, only for access denied and otherwise
    // leaves the caller's value alone.
    struct Case {
        HRESULT refusal;
        int verify, change, enable, unblock;
    };
    const Case cases[] = {
        {static_cast<HRESULT>(0x80004005), 267, 267, 267, kUntouchedCode}, // E_FAIL
        {static_cast<HRESULT>(0x80070005), 267, 267, 267, 265},            // E_ACCESSDENIED
        {static_cast<HRESULT>(0x80070057), 267, 267, 267, kUntouchedCode}, // E_INVALIDARG
    };
    for (const Case& c : cases) {
        MbnDoubleBehaviour behaviour = DefaultBehaviour();
        behaviour.requestResult = c.refusal;
        Service().SetBehaviour(id, &behaviour);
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
    // A refused request gets no completion, so each operation has to return on the refusal and not
    // go on to wait.
    EXPECT_EQ(Service().Counters().completionsSent, 0);
}

TEST_F(MbnWinTest, ChangeEnableDisableAndUnblockReachTheService)
{
    const std::wstring id = AddModem(L"Acme A1010 Network Adapter");
    CMbnPin& pin = StartedPin(L"Acme A1010 Network Adapter");
    int code = kUntouchedCode;
    unsigned char attempts = kUntouchedAttempts;
    // The card asks for its PIN first: no unblock while PIN attempts remain.
    EXPECT_FALSE(pin.UnblockPin(0, "12345678", "1111", &attempts, &code));
    // A refused unblock still writes the attempts that its completion carries, here 0, although
    // the PIN keeps all 3 of its own.
    EXPECT_EQ(attempts, 0);
    EXPECT_EQ(Service().PinState(id).pin1Attempts, 3u);
    ASSERT_TRUE(pin.VerifyPin(0, "1234", &attempts, &code));
    EXPECT_TRUE(pin.ChangePin(0, "1234", "4321", &code));
    EXPECT_EQ(std::wstring(Service().PinState(id).pin1), L"4321");
    EXPECT_FALSE(pin.ChangePin(0, "1234", "9999", &code)); // the old PIN is gone
    // The wrong old PIN is reported by the completion and not by refusing the call, so only the
    // return value shows the failure.
    EXPECT_EQ(code, kUntouchedCode);

    EXPECT_TRUE(pin.SetPinEnabled(0, "4321", &code, 0));
    EXPECT_EQ(Service().LastRequest().operation, MBN_DOUBLE_DISABLE);
    EXPECT_FALSE(Service().PinState(id).pin1Enabled);
    EXPECT_TRUE(pin.SetPinEnabled(0, "4321", &code, 1));
    EXPECT_EQ(Service().LastRequest().operation, MBN_DOUBLE_ENABLE);
    EXPECT_TRUE(Service().PinState(id).pin1Enabled);
    EXPECT_TRUE(pin.SetPinEnabled(0, "4321", &code, -7)); // any non-zero flag enables
    EXPECT_EQ(Service().LastRequest().operation, MBN_DOUBLE_ENABLE);

    // Three wrong codes block the PIN; a wrong PUK costs a PUK attempt and
    // the right one gives the PUK its ten attempts back.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(pin.ChangePin(0, "0000", "9999", &code));
    EXPECT_EQ(Service().PinState(id).pin1Attempts, 0u);
    attempts = kUntouchedAttempts;
    EXPECT_FALSE(pin.UnblockPin(0, "00000000", "1111", &attempts, &code));
    // The PUK starts with ten attempts and this wrong one takes it to 9. For an unblock the count
    // is the PUK's, not that of the PIN, which stands at 0.
    EXPECT_EQ(attempts, 9); // the PUK's attempts
    EXPECT_EQ(Service().PinState(id).pukAttempts, 9u);
    EXPECT_EQ(code, kUntouchedCode);
    attempts = kUntouchedAttempts;
    EXPECT_TRUE(pin.UnblockPin(0, "12345678", "1111", &attempts, &code));
    EXPECT_EQ(attempts, kUntouchedAttempts);
    const MbnDoubleRequest request = Service().LastRequest();
    EXPECT_EQ(request.operation, MBN_DOUBLE_UNBLOCK);
    // An unblock carries the PUK as its text and the new PIN as its new text. Swapping the two
    // would still compile, so both are checked.
    EXPECT_EQ(std::wstring(request.text), L"12345678");
    EXPECT_EQ(std::wstring(request.newText), L"1111");
    EXPECT_EQ(std::wstring(Service().PinState(id).pin1), L"1111");
    EXPECT_EQ(Service().PinState(id).pukAttempts, 10u);
    EXPECT_EQ(Service().PinState(id).pin1Attempts, 3u);
    EXPECT_EQ(code, kUntouchedCode);
}

TEST_F(MbnWinTest, TextsGoAsWideTextOfTheAnsiCodePage)
{
    AddModem(L"Acme A1010 Network Adapter");
    CMbnPin& pin = StartedPin(L"Acme A1010 Network Adapter");
    int code = kUntouchedCode;
    // The byte E9 becomes U+00E9 only where the ANSI code page maps it so, as 1252 does; the
    // expectation below depends on that setting.
    EXPECT_FALSE(pin.ChangePin(0, "12\xE9", nullptr, &code)); // e acute in code page 1252
    MbnDoubleRequest request = Service().LastRequest();
    EXPECT_EQ(std::wstring(request.text), L"12\u00E9");
    EXPECT_TRUE(request.hasText);
    EXPECT_FALSE(request.hasNewText); // a null text goes as a null wide text
    // A null PIN is not stopped on the way: the request still reaches the service, which sees that
    // there is no text. The null attempts pointer must be tolerated too.
    EXPECT_FALSE(pin.VerifyPin(0, nullptr, nullptr, &code));
    EXPECT_FALSE(Service().LastRequest().hasText);
}

TEST_F(MbnWinTest, NoCompletionWithinThirtySeconds)
{
    const std::wstring id = AddModem(L"Acme A1010 Network Adapter");
    CMbnPin& pin = StartedPin(L"Acme A1010 Network Adapter");
    MbnDoubleBehaviour behaviour = DefaultBehaviour();
    // The request is accepted but nothing ever answers it, so only the time limit can end the
    // wait.
    behaviour.completes = FALSE;
    Service().SetBehaviour(id, &behaviour);
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    const int64_t start = VirtualNow();
    EXPECT_FALSE(pin.VerifyPin(0, "1234", &attempts, &code));
    const int64_t waited = VirtualNow() - start;
    // Measured on the fixture's clock. The lower bound shows that the wait ran in full, the upper
    // one leaves less than a second for anything added to it.
    EXPECT_GE(waited, 30000);
    EXPECT_LT(waited, 31000);
    EXPECT_EQ(attempts, kUntouchedAttempts);
    EXPECT_EQ(code, kUntouchedCode);
    EXPECT_TRUE(m_host.log.Contains("CMbnPin::VerifyPin()  ret != WAIT_OBJECT_0 !"));
}

TEST_F(MbnWinTest, RemovalOfTheModemsInterfaceEndsTheWaitAtOnce)
{
    const std::wstring id = AddModem(L"Acme A1010 Network Adapter");
    CMbnPin& pin = StartedPin(L"Acme A1010 Network Adapter");
    MbnDoubleBehaviour behaviour = DefaultBehaviour();
    behaviour.completes = FALSE;
    // The behaviour holds a pointer into id, so that string has to stay alive and unchanged until
    // the request has been made.
    behaviour.removeOnRequest = id.c_str(); // unplugged while the request is out
    Service().SetBehaviour(id, &behaviour);
    unsigned char attempts = kUntouchedAttempts;
    int code = kUntouchedCode;
    const int64_t start = VirtualNow();
    EXPECT_FALSE(pin.VerifyPin(0, "1234", &attempts, &code));
    // Less than the full 30000 ms means that the removal ended the wait, not the time limit. The
    // result still looks like a timeout to the caller: false, with both outputs untouched.
    EXPECT_LT(VirtualNow() - start, 30000);
    EXPECT_EQ(attempts, kUntouchedAttempts);
    EXPECT_EQ(code, kUntouchedCode);
    EXPECT_EQ(Service().Counters().removalsSent, 1);
}

TEST_F(MbnWinTest, RemovalOfAnotherModemKeepsTheWaitGoing)
{
    const std::wstring own = AddModem(L"Acme A1010 Network Adapter");
    const std::wstring other = AddModem(L"Acme A2020 Network Adapter");
    // The first request already uses up the removal of the second modem, so the second request
    // needs another interface to remove.
    const std::wstring third = AddModem(L"Acme A3030 Network Adapter");
    CMbnPin& pin = StartedPin(L"Acme A1010 Network Adapter");
    // The other modem's removal is delivered before this request's completion.
    MbnDoubleBehaviour behaviour = DefaultBehaviour();
    behaviour.removeOnRequest = other.c_str();
    Service().SetBehaviour(own, &behaviour);
    int code = kUntouchedCode;
    // The foreign removal arrives while this request is waiting. If the wait ended on any removal,
    // without comparing ids, this would return false.
    EXPECT_TRUE(pin.VerifyPin(0, "1234", nullptr, &code));

    // Removal of another modem and no completion: the wait runs its full time.
    behaviour.removeOnRequest = third.c_str();
    behaviour.completes = FALSE;
    Service().SetBehaviour(own, &behaviour);
    const int64_t start = VirtualNow();
    EXPECT_FALSE(pin.VerifyPin(0, "1234", nullptr, &code));
    EXPECT_GE(VirtualNow() - start, 30000);
    EXPECT_EQ(code, kUntouchedCode);
    EXPECT_EQ(Service().Counters().removalsSent, 2);
}

TEST_F(MbnWinTest, RemovalOutsideARequestIsForgottenByTheNext)
{
    const std::wstring own = AddModem(L"Acme A1010 Network Adapter");
    const std::wstring spare = AddModem(L"Acme A2020 Network Adapter");
    CMbnPin& pin = StartedPin(L"Acme A1010 Network Adapter");
    // The removal arrives with no request in progress. Were it remembered, the next request could
    // take it for its own modem's removal and end early.
    Service().RemoveInterface(spare);
    int code = kUntouchedCode;
    EXPECT_TRUE(pin.VerifyPin(0, "1234", nullptr, &code));
    // RemoveInterface takes the interface from the service only. The ScopedDevice made by AddModem
    // still exists, so the selection finds its id and the failure comes with the PIN operation.
    EXPECT_TRUE(pin.SelectDevice(L"Acme A2020 Network Adapter")); // its adapter is still listed
    code = kUntouchedCode;
    EXPECT_FALSE(pin.VerifyPin(0, "1234", nullptr, &code));
    EXPECT_EQ(code, 266); // its interface is gone
}

} // namespace
