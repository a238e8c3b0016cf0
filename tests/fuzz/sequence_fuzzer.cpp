// A stateful fuzzer of the whole plug-in: each input is a short sequence of
// operations (device lists with odd records, SIM and other device events,
// rejections, the PIN calls with any arguments, device switches, off-line,
// subscribers added and removed, changes of the modem's answers, and a
// shutdown at any point), replayed against the plug-in with its two managers
// on the scripted detection module, in virtual time.
//
// After every operation the plug-in is left to come to rest and the
// invariants are checked: those of the timeline (SequenceTimeline.h) as the
// subscribers are called, and here that the device record holds exactly the
// last device list that was accepted, and that the shutdown ends within the
// device manager's waits.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DeviceArrivalReset.h"
#include "DeviceInfoList.h"
#include "DeviceMgrHarness.h"
#include "DeviceMgrImpl.h"
#include "DeviceMgrPluginImpl.h"
#include "FakeDetectDev.h"
#include "FakeHost.h"
#include "MultiDeviceMgr.h"
#include "Platform/Clock.h"
#include "Platform/Module.h"
#include "Platform/TextConv.h"
#include "SequenceModem.h"
#include "SequenceTimeline.h"
#include "TestOs.h"

namespace seqfuzz {
namespace {

// The shutdown's waits: the arrival, SIM-lock, device-event and completion
// threads 5 s each, the init thread 60 s, the events in flight 5 s and the
// PIN operations in flight 35 s; and a margin for the last sleep of each
// worker that was under way when the shutdown began.
constexpr int64_t kShutdownLimitMs = (4 * 5 + 60 + 5 + 35 + 10) * 1000;
// Bounds the time one input can take: bytes left after 48 operations are not read.
constexpr int kMaxSteps = 48;

// Contents for RunInfo.ini, chosen by an index from 0 to 3 in the session's constructor; that
// range must change together with this list.
const char* const kRunInfos[] = {
    "",
    "[customize]\r\notksl_auto_check=y\r\n",
    "[customize]\r\nimsi_detach=y\r\ngprs_detach=yes\r\noperator=Op One\r\nsub=Sub One\r\n",
    "[customize]\r\nsimtype=SIM card\r\nuimtype=UIM card\r\ndevicetype=uim\r\n",
};

// Chosen by an index from 0 to 2. The last one breaks off inside its closing tag, so the plug-in
// also starts with a damaged file.
const char* const kLocalFiles[] = {
    "",
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<localdevice>\r\n"
    "\t<item name=\"ACME K300\" id=\"acme k300\" port=\"1\">0</item>\r\n"
    "\t<item name=\"Quux Q7\" id=\"quux q7\" port=\"2\">1</item>\r\n</localdevice>\r\n",
    "<localdevice><item id=\"acme k300\" port=\"1\">1</item",
};

// The first two product ids match names that Id() produces, apart from case in the second, so an
// input can hit the catalogue as well as miss it.
const char* const kCatalogue = "<plixadoc><devicegroup><devices>"
                               "<item productid=\"ACME K300\" name=\"Acme K300\"/>"
                               "<item productid=\"QUUX Q7\" name=\"Quux Q7 Mini\"/>"
                               "<item productid=\"GEN\" name=\"Common\"/>"
                               "</devices></devicegroup></plixadoc>";

// The installation directory and the virtual clock, for the whole process.
// The directory's DetectDev module is held loaded too: every plug-in of an
// input loads and unloads it, and libFuzzer must not lose the module's
// coverage counters while it runs.
struct Process {
    Process()
    {
        dir.WriteFile("config/PluginsConfig.xml", kCatalogue);
        dir.WriteFile("userdata/.keep", "");
        // Without the module no input could run as meant, so a failed load ends the process at
        // once.
        if (!detectDev.Load(platform::Utf8ToWide(dir.Path() + "DetectDev" + testsupport::kModuleSuffix)))
            Fail("the test DetectDev module cannot be loaded");
    }
    platform::ScopedVirtualClock clock;
    testsupport::FakeInstallDir dir;
    // Declared after dir, so it is destroyed before the directory that holds the module's file.
    platform::ModuleHandle detectDev;
};

// A subscriber of the multi-device manager with a scripted answer to
// event 0 (0 agree, -1 ask again, -2 refuse).
class MultiObserver : public IMultiDeviceEvent {
public:
    // The results are dropped: the calls make the info object produce its values while the
    // callback runs.
    int OnMultiDeviceEvent(int event, IMultiDeviceInfo* info) override
    {
        if (info) {
            info->GetDeviceName();
            info->GetOperatorName();
            info->GetDeviceKind();
        }
        return event == 0 ? m_nAnswer : 0;
    }
    int m_nAnswer = 0;
};

// One record of an accepted list in the form the device record must give back, with the id already
// cut at its terminator.
struct ExpectedEntry {
    std::string strId;
    int iPort;
    int iExtra;
};

// The plug-in's life during one input: the constructor builds it around the modem, Run replays the
// operations and Shutdown releases it. The plug-in holds pointers to the host, the observers and
// the modem, so it must be released before these members are destroyed. All choices are drawn from
// one provider in sequence, so adding, removing or moving a draw changes what existing corpus
// inputs do.
class Session {
public:
    Session(testsupport::FakeInstallDir& dir, FuzzedDataProvider& in)
        : m_sentinel(m_timeline, true), m_others{{{m_timeline, false}, {m_timeline, false}}},
          m_modem(m_timeline, Config(in))
    {
        // The arrival state is process-wide and would otherwise carry over from the last input.
        ResetDeviceArrivalStateForTest();
        // Both files are replaced before the plug-in is created, so it cannot pick up those of the
        // last input.
        dir.WriteFile("RunInfo.ini", kRunInfos[in.ConsumeIntegralInRange<size_t>(0, 3)]);
        dir.WriteFile("userdata/localdeviceinfo.xml", kLocalFiles[in.ConsumeIntegralInRange<size_t>(0, 2)]);
        // Set before Create, so that the modem is in place whenever the new plug-in first asks for
        // the detection module.
        testsupport::SetFakeDetectDev(&m_modem.fake);
        m_pPlugin = CDeviceMgrPluginImpl::Create();
        if (!m_pPlugin)
            Fail("the plug-in could not be created");
        m_pPlugin->SetHost(&m_host);
        IBaseInterface* base = nullptr;
        // GetInterface gives the base type, so the cast also checks that id 1 leads to a device
        // manager.
        if (!m_pPlugin->GetInterface(1, &base) || !(m_pDeviceMgr = dynamic_cast<IDeviceMgr*>(base)))
            Fail("no device manager");
        // Cleared so that the device manager's pointer cannot be mistaken for the answer to the
        // second request.
        base = nullptr;
        if (!m_pPlugin->GetInterface(2, &base) || !(m_pMulti = dynamic_cast<IMultiDeviceMgr*>(base)))
            Fail("no multi-device manager");
        // The concrete class is needed by Settle, which looks at its worker threads.
        m_pDeviceMgrImpl = m_pPlugin->DeviceMgr();
        m_pDeviceMgr->OffLine(false); // the flag is module-wide: each input starts on-line
        m_pDeviceMgr->RegisterDeviceCallback(&m_sentinel);
        m_pDeviceMgr->RegisterInitCallback(&m_sentinel);
        // Comes last, when the sentinel is already registered for whatever this sets off.
        m_pMulti->Init();
    }

    ~Session()
    {
        // Acts only if Run did not get as far as its own shutdown.
        if (m_pPlugin)
            Shutdown();
        // Done after the release, since the plug-in may use the fake until then, and before
        // m_modem is destroyed, so that no pointer to it is left behind.
        testsupport::SetFakeDetectDev(nullptr);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Run(FuzzedDataProvider& in)
    {
        for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; ++step) {
            // One byte decides both the operation and whether the shutdown follows at once. Byte 7
            // switches the device and lets the plug-in settle; byte 228 also gives 228 % 13 = 7,
            // but being at least 224 it ends the loop right after the switch.
            const uint8_t op = in.ConsumeIntegral<uint8_t>();
            // After a false the plug-in is gone, and Settle must not run any more.
            if (!Step(op % 13, in))
                break;
            // One operation in eight is followed by the shutdown at once,
            // while the plug-in may still be at work.
            if (op >= 224)
                break;
            // The order matters: lists are handled on worker threads, so the record is compared
            // only when these have ended.
            Settle();
            CheckRecord();
        }
        // Does nothing if the operation for a shutdown has already released the plug-in.
        Shutdown();
    }

private:
    // Called from the constructor's initialiser list, so these three draws are the first of each
    // input. Zero attempts are allowed: the card may start with none left.
    static emuscenario::ModemConfig Config(FuzzedDataProvider& in)
    {
        emuscenario::ModemConfig config;
        config.strDeviceId = "ACME K300";
        config.iPort = 1;
        config.bPinEnabled = in.ConsumeBool();
        config.nPinAttempts = in.ConsumeIntegralInRange<int>(0, 3);
        config.nPukAttempts = in.ConsumeIntegralInRange<int>(0, 10);
        return config;
    }

    // false: the plug-in was shut down.
    bool Step(int op, FuzzedDataProvider& in)
    {
        switch (op) {
        case 0:
            RaiseList(in);
            break;
        case 1:
            RaiseEvent(in);
            break;
        case 2:
            RaiseSimState(in);
            break;
        case 3:
            Reject(in);
            break;
        case 4:
            TurnKnob(in);
            break;
        // Two numbers lead to the PIN calls, which makes them twice as likely as another
        // operation.
        case 5:
        case 6:
            PinCall(in);
            break;
        case 7:
            m_pDeviceMgr->SwitchToDevice(Port(in));
            break;
        case 8:
            SetCurrentDevice(in);
            break;
        case 9:
            m_pDeviceMgr->OffLine(in.ConsumeBool());
            break;
        case 10:
            Subscribers(in);
            break;
        case 11:
            Queries(in);
            break;
        // Only 12 arrives here, because Run reduces the byte modulo 13.
        default:
            Shutdown();
            return false;
        }
        return true;
    }

    static int Port(FuzzedDataProvider& in)
    {
        static const int kPorts[] = {1, 2, 3, 5, 0, -1};
        const size_t pick = in.ConsumeIntegralInRange<size_t>(0, 6);
        // The draw goes one past the table: 3 gives port 5, while 6 takes an arbitrary int from
        // the input.
        return pick < 6 ? kPorts[pick] : in.ConsumeIntegral<int>();
    }

    static std::string Id(FuzzedDataProvider& in)
    {
        switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
            return "ACME K300";
        case 1:
            return "Quux Q7";
        case 2:
            // Differs from the first id in case only: the same name to a lookup that ignores case,
            // but another string to CheckRecord.
            return "acme k300";
        case 3:
            return "";
        case 4:
            // The longest id that still leaves room for its terminator.
            return std::string(127, 'Z');
        case 5:
            return std::string(200, 'Y'); // fills the field with no terminator
        default:
            return in.ConsumeRandomLengthString(40);
        }
    }

    // A code argument: the right ones, wrong ones, odd ones, or none.
    const char* Code(FuzzedDataProvider& in, std::string& storage)
    {
        switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
            return nullptr;
        case 1:
            storage = "1234";
            break;
        case 2:
            storage = "12345678";
            break;
        case 3:
            storage = "5678";
            break;
        case 4:
            storage = "0000";
            break;
        default:
            // Reached by two of the seven picks. The bytes may include a NUL, where a reader of
            // the C string stops.
            storage = in.ConsumeRandomLengthString(300);
            break;
        }
        // Points into the caller's string, which must live until the call is over. Calls with two
        // codes therefore need two strings.
        return storage.c_str();
    }

    // Leaves out an output half of the time, so that the calls also meet null output pointers.
    template <typename T>
    static T* Out(FuzzedDataProvider& in, T& value)
    {
        return in.ConsumeBool() ? &value : nullptr;
    }

    // Works out for itself whether the list can be read, raises it, and compares the plug-in's
    // answer with that. An accepted list becomes the expectation that CheckRecord holds against
    // the device record.
    void RaiseList(FuzzedDataProvider& in)
    {
        const int count = in.ConsumeIntegralInRange<int>(-2, 4);
        const int shape = in.ConsumeIntegralInRange<int>(0, 9); // 0: no list, 1: no records
        // At least one record exists even for a count of 0 or less, so the list can carry a valid
        // pointer next to such a count.
        std::vector<PRODUCT_INFO> records(static_cast<size_t>(std::max(count, 1)));
        for (PRODUCT_INFO& p : records) {
            const std::string id = Id(in);
            // Zeroed first, so that a shorter id ends in a terminator; the 200-byte id is cut to
            // the field's size and leaves none.
            std::memset(&p, 0, sizeof p);
            std::memcpy(p.szDeviceId, id.data(), std::min(id.size(), sizeof p.szDeviceId));
            p.iPort = Port(in);
            p.iExtra = in.ConsumeIntegral<int>();
        }
        PRODUCT_LIST list{count, shape == 1 ? nullptr : records.data()};
        void* data = shape == 0 ? nullptr : &list;
        // Missing records matter only when the count asks for some: count 3 without records is
        // unreadable, while count -2 without records is still an empty list.
        const bool readable = data && !(count > 0 && !list.pProducts);
        // Told before the raise, as subscribers may be called while Raise is still running and
        // readiness must count as closed by then.
        if (readable && count <= 0)
            m_timeline.EmptyListRaised();
        bool accepted = false;
        {
            // Marks the raise alone, and on this thread alone, so what the worker threads announce
            // meanwhile is not taken for a passed-on event.
            RaiseScope raising;
            accepted = m_modem.fake.Raise(20107, data);
        }
        if (accepted != readable)
            Fail("20107 answered otherwise than whether its list can be read");
        // A refused list must leave the record as it was, so the earlier expectation stays in
        // force.
        if (!accepted)
            return;
        m_lstExpected.clear();
        for (int i = 0; i < count; ++i) {
            const PRODUCT_INFO& p = records[static_cast<size_t>(i)];
            // The id up to its terminator, at most the 127 characters the field holds.
            const char* end = std::find(p.szDeviceId, p.szDeviceId + sizeof p.szDeviceId - 1, '\0');
            m_lstExpected.push_back({std::string(p.szDeviceId, end), p.iPort, p.iExtra});
        }
        // Also set for an empty list: from then on the record must be empty, whereas before the
        // first accepted list nothing is expected of it.
        m_bListKnown = true;
    }

    void RaiseEvent(FuzzedDataProvider& in)
    {
        int code = 0;
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            code = in.ConsumeIntegralInRange<int>(20001, 20014);
            break;
        case 1:
            code = 20101;
            break;
        case 2:
            code = in.ConsumeBool() ? 20201 : 20301;
            break;
        case 3:
            code = in.ConsumeIntegralInRange<int>(20401, 20408);
            break;
        case 4:
            code = in.ConsumeIntegralInRange<int>(20501, 20517);
            break;
        case 5:
            // Has a pick of its own besides the range above, as the timeline fails if this code is
            // ever passed on.
            code = 20509;
            break;
        default:
            code = in.ConsumeIntegral<int>();
            break;
        }
        // The ranges and the arbitrary int can hit these codes too. The data of 20107 is a
        // PRODUCT_LIST, so the address of a plain int must not go with it.
        if (code == 20107 || code == 20102 || code == 20105 || code == 20106 || code == 20510)
            return; // raised by the operations of their own
        int value = in.ConsumeIntegral<int>();
        RaiseScope raising;
        m_modem.fake.Raise(code, in.ConsumeBool() ? &value : nullptr);
    }

    void RaiseSimState(FuzzedDataProvider& in)
    {
        static const int kStates[] = {255, 0, 1, 240};
        const size_t pick = in.ConsumeIntegralInRange<size_t>(0, 4);
        // Pick 4 takes any byte, so states outside the table occur as well.
        int state = pick < 4 ? kStates[pick] : in.ConsumeIntegral<uint8_t>();
        RaiseScope raising;
        // One time in eight the event comes without data.
        m_modem.fake.Raise(20507, in.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : &state);
    }

    void Reject(FuzzedDataProvider& in)
    {
        // The first three close readiness in the timeline and 20105 does not. The timeline learns
        // of it when the event reaches the sentinel, so nothing is reported to it here.
        static const int kCodes[] = {20102, 20106, 20510, 20105};
        const int code = kCodes[in.ConsumeIntegralInRange<size_t>(0, 3)];
        int value = 0;
        RaiseScope raising;
        m_modem.fake.Raise(code, in.ConsumeBool() ? &value : nullptr);
    }

    // Changes only what the modem will answer. It raises no event here, so the plug-in meets the
    // new value when it next asks.
    void TurnKnob(FuzzedDataProvider& in)
    {
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            m_modem.m_nActivate = in.ConsumeIntegralInRange<int>(0, 2);
            break;
        case 1:
            m_modem.m_nCardType = in.ConsumeIntegralInRange<int>(0, 3);
            break;
        case 2: {
            static const int kStatus[] = {7, 0, 240, 255, 1};
            m_modem.m_nSimStatus = kStatus[in.ConsumeIntegralInRange<size_t>(0, 4)];
            break;
        }
        case 3: {
            // The leading 0 in this table and the next switches the failure off again, so a later
            // operation can find a working modem.
            static const int kErrors[] = {0, 14, 10002, 5};
            m_modem.m_nStatusError = kErrors[in.ConsumeIntegralInRange<size_t>(0, 3)];
            break;
        }
        case 4: {
            static const int kErrors[] = {0, 10, 13, 14, 4};
            m_modem.m_nRequestError = kErrors[in.ConsumeIntegralInRange<size_t>(0, 4)];
            break;
        }
        case 5:
            m_modem.m_nLockState = in.ConsumeIntegralInRange<int>(0, 2);
            break;
        case 6:
            m_modem.m_bSimReady = in.ConsumeBool();
            break;
        case 7:
            m_modem.m_bCodeFails = in.ConsumeBool();
            break;
        case 8:
            m_modem.RemoveCard();
            break;
        default:
            m_modem.InsertCard();
            break;
        }
    }

    // Answers and outputs are not compared, since they depend on the card and the knobs; what a
    // call sets off is judged by the timeline and by Settle.
    void PinCall(FuzzedDataProvider& in)
    {
        static const int kKinds[] = {0, 1};
        const size_t pick = in.ConsumeIntegralInRange<size_t>(0, 2);
        const int kind = pick < 2 ? kKinds[pick] : in.ConsumeIntegral<int>();
        // Calls that take a byte get the low eight bits: kind 257 becomes 1 there, while
        // EnterSimCode and GetPinInfo receive 257 itself.
        const unsigned char kind8 = static_cast<unsigned char>(kind);
        std::string a;
        std::string b;
        unsigned char attempts = 0;
        unsigned char second = 0;
        int code = 0;
        int error = 0;
        int enabled = 0;
        char text[256] = {};
        switch (in.ConsumeIntegralInRange<int>(0, 8)) {
        case 0:
            m_pDeviceMgr->GetPinState(Out(in, attempts), Out(in, second), in.ConsumeBool() ? text : nullptr,
                                      Out(in, error));
            break;
        case 1:
            m_pDeviceMgr->EnterSimCode(kind, Code(in, a), Out(in, code));
            break;
        case 2:
            m_pDeviceMgr->GetPinInfo(kind, Out(in, attempts), nullptr, Out(in, second), Out(in, enabled),
                                     Out(in, error));
            break;
        case 3:
            m_pDeviceMgr->ChangePin(kind8, Code(in, a), Code(in, b), Out(in, code));
            break;
        case 4:
            m_pDeviceMgr->VerifyPin(kind8, Code(in, a), Out(in, attempts), Out(in, code));
            break;
        case 5:
            m_pDeviceMgr->UnblockPin(kind8, Code(in, a), Code(in, b), Out(in, attempts), Out(in, code));
            break;
        case 6:
            m_pDeviceMgr->EnablePin(kind8, Code(in, a), Out(in, code));
            break;
        case 7:
            m_pDeviceMgr->DisablePin(kind8, Code(in, a), Out(in, code));
            break;
        default:
            m_pDeviceMgr->StartCheckSimLock();
            break;
        }
    }

    void SetCurrentDevice(FuzzedDataProvider& in)
    {
        std::string name = Id(in);
        const bool noName = in.ConsumeIntegralInRange<int>(0, 7) == 0;
        const int op = in.ConsumeIntegralInRange<int>(0, 3);
        // Op 0 passes no operator, op 1 the one named in a RunInfo.ini above, and the others a
        // random one. The random text is drawn for op 0 as well, though it goes unused.
        const std::string operatorName = op == 1 ? "Op One" : in.ConsumeRandomLengthString(80);
        m_pMulti->SetCurrentDevice(noName ? nullptr : name.c_str(), op == 0 ? nullptr : operatorName.c_str(), Port(in));
    }

    void Subscribers(FuzzedDataProvider& in)
    {
        // Nothing tracks who is registered, so an input may add a subscriber twice or remove one
        // that was never added.
        const size_t which = in.ConsumeIntegralInRange<size_t>(0, 1);
        const bool add = in.ConsumeBool();
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            if (add)
                m_pDeviceMgr->RegisterDeviceCallback(&m_others[which]);
            else
                m_pDeviceMgr->UnRegisterDeviceCallback(&m_others[which]);
            break;
        case 1:
            // Set before registering, so that the first notice 15 already finds the new answer; a
            // removal changes it too.
            m_others[which].m_bAnswer15 = in.ConsumeBool();
            if (add)
                m_pDeviceMgr->RegisterInitCallback(&m_others[which]);
            else
                m_pDeviceMgr->UnRegisterInitCallback(&m_others[which]);
            break;
        default:
            m_multi[which].m_nAnswer = in.ConsumeIntegralInRange<int>(-2, 0);
            if (add)
                m_pMulti->RegisterMultiDeviceCallback(&m_multi[which]);
            else
                m_pMulti->UnRegisterMultiDeviceCallback(&m_multi[which]);
            break;
        }
    }

    void Queries(FuzzedDataProvider& in)
    {
        switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0:
            m_pDeviceMgr->GetCardType();
            m_pDeviceMgr->GetSimTypeLabel();
            break;
        case 1:
            m_pDeviceMgr->GetCurrentDevicePort();
            m_pDeviceMgr->GetUniCommInstance();
            break;
        case 2:
            m_pMulti->GetDeviceName();
            m_pMulti->GetDeviceKind();
            break;
        case 3:
            m_pMulti->GetOperatorName();
            m_pMulti->GetSubName();
            break;
        default:
            // The sentinel is never registered again or removed, so its answer to notice 15 is
            // turned here.
            m_sentinel.m_bAnswer15 = in.ConsumeBool();
            break;
        }
    }

    // Waits (bounded, in real time) until no worker thread of the device
    // manager runs. A worker starts the next one before it ends, so one look
    // that finds none running means the plug-in is at rest.
    void Settle()
    {
        // Uses the concrete manager, so it may run only while the plug-in lives.
        if (!harness::WaitFor([this] { return !CDeviceMgrImplTestAccess::AnyThreadRunning(*m_pDeviceMgrImpl); }, 8000))
            Fail("the device manager did not come to rest");
    }

    // The device record holds the last device list that was accepted.
    void CheckRecord()
    {
        if (!m_bListKnown)
            return;
        // The sentinel keeps the pointer it last received with notice 12; the record itself
        // belongs to the plug-in.
        IDeviceInfo* record = m_sentinel.m_pLastRecord;
        if (!record)
            Fail("a device list was accepted but notice 12 never came");
        // The cast checks the type and also gives access to GetExtra, which the comparison below
        // needs.
        CDeviceInfo* info = dynamic_cast<CDeviceInfo*>(record);
        if (!info)
            Fail("notice 12 did not carry the device record");
        if (record->GetCount() != static_cast<int>(m_lstExpected.size()))
            Fail("the device record does not hold as many devices as the last list");
        if (m_lstExpected.empty()) {
            if (record->MoveFirst())
                Fail("an empty device record has a first entry");
            return;
        }
        if (!record->MoveFirst())
            Fail("the device record has no first entry");
        for (size_t i = 0; i < m_lstExpected.size(); ++i) {
            const ExpectedEntry& e = m_lstExpected[i];
            const char* id = record->GetDeviceId();
            if (!id || e.strId != id || record->GetPort() != e.iPort || info->GetExtra() != e.iExtra)
                Fail("a device record entry differs from the last list");
            // MoveNext must answer true for each entry but the last: with two entries, true at i =
            // 0 and false at i = 1.
            if (record->MoveNext() != (i + 1 < m_lstExpected.size()))
                Fail("the device record walks otherwise than the last list");
        }
    }

    void Shutdown()
    {
        // Makes a second call harmless, as both Run and the destructor may come here after an
        // earlier shutdown.
        if (!m_pPlugin)
            return;
        // Cleared before the release, because the manager goes away with the plug-in.
        m_pDeviceMgrImpl = nullptr;
        const int64_t start = platform::NowMs();
        m_pPlugin->Release();
        m_pPlugin = nullptr;
        // Measured on the virtual clock that Process holds, against a limit of (20 + 60 + 5 + 35 +
        // 10) * 1000 = 130000 ms.
        const int64_t took = platform::NowMs() - start;
        // Closed only now: subscribers may still be called during the release, but any call after
        // it breaks an invariant.
        m_timeline.Close();
        if (took > kShutdownLimitMs)
            Fail("the shutdown took longer than its waits");
        if (CDeviceMgrPluginImpl::Instance())
            Fail("the plug-in is still there after its release");
    }

    // Declared before the observers and the modem, which hold references to it, so it is built
    // first and destroyed after them.
    Timeline m_timeline;
    Observer m_sentinel;
    std::array<Observer, 2> m_others;
    std::array<MultiObserver, 2> m_multi;
    testsupport::FakeHost m_host;
    Modem m_modem;
    CDeviceMgrPluginImpl* m_pPlugin = nullptr;
    // This pointer and the next are not cleared by Shutdown; they stay unused afterwards because
    // Run ends without another step.
    IDeviceMgr* m_pDeviceMgr = nullptr;
    IMultiDeviceMgr* m_pMulti = nullptr;
    CDeviceMgrImpl* m_pDeviceMgrImpl = nullptr; // the plug-in's, while it lives
    std::vector<ExpectedEntry> m_lstExpected;
    bool m_bListKnown = false;
};

} // namespace
} // namespace seqfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built by the first input and kept until exit, so the directory, the clock and the loaded
    // module are shared by all inputs.
    static seqfuzz::Process process;
    FuzzedDataProvider in(data, size);
    // The constructor already draws from the provider; Run works on the bytes that are left.
    seqfuzz::Session session(process.dir, in);
    session.Run(in);
    return 0;
}
