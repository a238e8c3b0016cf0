// The tables of virtual functions of every boundary interface. Each fake
// records the position that the boundary table gives the entry it
// implements; every entry is then called twice: by name through the
// interface, and by its raw table index, as a peer built from the same table
// would call it. A reordered header sends the raw call to another entry.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "BaseInterface.h"
#include "DetectDev.h"
#include "DeviceInfo.h"
#include "DeviceMgr.h"
#include "MultiDeviceMgr.h"
#include "PluginHost.h"
#include "SlotCall.h"

namespace {

// The second base of each fake, keeping the positions its entries report. It has no virtual
// functions, so it adds no table of its own, and the table that CallSlot reads remains the
// interface's.
class Recorder {
public:
    // Appends and never replaces, so a call that reached two entries, or one entry twice, would
    // show in Count.
    void Hit(int position) { m_lstHits.push_back(position); }
    // Answers 0 before the first call. Positions are counted from 1, so 0 can never pass for a
    // real entry.
    int Last() const { return m_lstHits.empty() ? 0 : m_lstHits.back(); }
    size_t Count() const { return m_lstHits.size(); }

private:
    // Positions in the order of the calls. Nothing clears the list, so it covers both the calls by
    // name and the calls by index of one test.
    std::vector<int> m_lstHits;
};

// Pastes the number into the function name and records the same number, so the two cannot drift
// apart: DMP_RESERVED(5) overrides Reserved5 and reports 5. With override, a number for which the
// interface declares no such placeholder fails to compile.
#define DMP_RESERVED(n)                                                                                                \
    void Reserved##n() override                                                                                        \
    {                                                                                                                  \
        Hit(n);                                                                                                        \
    }

// ---- fakes: the number in Hit() is the entry's position on the boundary ----

class RecBasePlugin : public IBasePlugin, public Recorder {
public:
    // An override takes the table position of the function it overrides, so the order of the lines
    // in a fake has no effect. What counts is the number given to Hit, which must come from the
    // boundary table and not from the header under test.
    void Release() override { Hit(1); }
    // The comma operator runs Hit first and then yields the right-hand value as the result. The
    // other entries that return something use the same form.
    int GetLastErrorCode() override { return Hit(2), 2; }
    void SetHost(IPluginHost*) override { Hit(3); }
    bool Initialize() override { return Hit(4), true; }
    bool GetInterface(int, IBaseInterface**) override { return Hit(5), true; }
    int Uninitialize() override { return Hit(6), 6; }
    const char* GetPluginId() override { return Hit(7), "7"; }
    int GetPluginVersion() override { return Hit(8), 8; }
    const char* GetPluginName() override { return Hit(9), "9"; }
    bool IsReady() override { return Hit(10), true; }
};

// A single entry, so the raw call can show that OnDestroy comes first in the table, with nothing
// declared before it.
class RecDestroyEvent : public IDestroyEvent, public Recorder {
public:
    void OnDestroy() override { Hit(1); }
};

// The one entry with a real name stands behind fourteen placeholders. They have to be declared
// even though nothing calls them by name, because each one holds a place: without one of them
// QueryPluginInterface would move from 15 to 14.
class RecPluginHost : public IPluginHost, public Recorder {
public:
    DMP_RESERVED(1)
    DMP_RESERVED(2)
    DMP_RESERVED(3)
    DMP_RESERVED(4)
    DMP_RESERVED(5)
    DMP_RESERVED(6)
    DMP_RESERVED(7)
    DMP_RESERVED(8)
    DMP_RESERVED(9)
    DMP_RESERVED(10)
    DMP_RESERVED(11)
    DMP_RESERVED(12)
    DMP_RESERVED(13)
    DMP_RESERVED(14)
    bool QueryPluginInterface(const char*, int, IBaseInterface** out) override
    {
        Hit(15);
        // A null out pointer is allowed here. Otherwise the caller's pointer is cleared before the
        // refusal is returned, which the host test checks with a pointer that starts non-null.
        if (out)
            *out = nullptr;
        return false;
    }
};

// Release and GetLastErrorCode come from IBaseInterface and take positions 1 and 2, so the
// service's own entries start at 3. The same holds for the other interfaces derived from that
// base.
class RecLogService : public ILogService, public Recorder {
public:
    void Release() override { Hit(1); }
    int GetLastErrorCode() override { return Hit(2), 0; }
    void Write(int, const char*, const char*, int, const char*) override { Hit(3); }
};

class RecNotifyService : public INotifyService, public Recorder {
public:
    void Release() override { Hit(1); }
    int GetLastErrorCode() override { return Hit(2), 0; }
    // Three placeholders keep Notify at 6; the two inherited entries stand before them.
    DMP_RESERVED(3)
    DMP_RESERVED(4)
    DMP_RESERVED(5)
    bool Notify(const char*, int, intptr_t, intptr_t) override { return Hit(6), true; }
};

class RecSettingService : public ISystemSettingService, public Recorder {
public:
    void Release() override { Hit(1); }
    int GetLastErrorCode() override { return Hit(2), 0; }
    // Neither the buffer nor the texts are touched, so callers may pass anything of the right
    // type; the answers are fixed and no test reads them.
    int GetValue(const wchar_t*, const wchar_t*, wchar_t*, int, int) override { return Hit(3), 0; }
    bool SetValue(const wchar_t*, const wchar_t*, const wchar_t*, int) override { return Hit(4), true; }
};

// IDeviceEvent and IDeviceMgrEvent take the same argument types but are separate interfaces, so
// each gets a fake and a check of its own.
class RecDeviceEvent : public IDeviceEvent, public Recorder {
public:
    bool OnDeviceEvent(int, void*) override { return Hit(1), true; }
};

class RecDeviceMgrEvent : public IDeviceMgrEvent, public Recorder {
public:
    bool OnDeviceMgrEvent(int, void*) override { return Hit(1), true; }
};

class RecDeviceInitializeEvent : public IDeviceInitializeEvent, public Recorder {
public:
    // The second argument is an intptr_t here, where the two fakes above take a void pointer. A
    // raw call has to pass exactly that type.
    bool OnDeviceInitializeEvent(int, intptr_t) override { return Hit(1), true; }
};

class RecDeviceInfo : public IDeviceInfo, public Recorder {
public:
    // Unlike the services, this interface has no inherited entries: GetCount itself is at 1. The
    // empty answers carry no meaning; the recorded position is what the tests look at.
    int GetCount() override { return Hit(1), 0; }
    const char* GetDeviceId() override { return Hit(2), ""; }
    int GetPort() override { return Hit(3), 0; }
    bool MoveFirst() override { return Hit(4), false; }
    bool MoveNext() override { return Hit(5), false; }
    void AddDevice(const char*, int, int) override { Hit(6); }
};

// Twenty-one entries without a placeholder. Neighbours with equal signatures, such as EnablePin at
// 12 and DisablePin at 13, could be swapped in the header without any compile error, and the
// recorded number is what tells them apart.
class RecDeviceMgr : public IDeviceMgr, public Recorder {
public:
    void Release() override { Hit(1); }
    int GetLastErrorCode() override { return Hit(2), 0; }
    IUniComm* GetUniCommInstance() override { return Hit(3), nullptr; }
    bool SwitchToDevice(int) override { return Hit(4), false; }
    int GetCurrentDevicePort() override { return Hit(5), 0; }
    bool GetPinState(unsigned char*, unsigned char*, char*, int*) override { return Hit(6), false; }
    bool EnterSimCode(int, const char*, int*) override { return Hit(7), false; }
    // The kind is an int here and an unsigned char in IUniComm::GetPinInfo, which also lacks the
    // void pointer. The two share a name but neither the signature nor the position, 8 here and 4
    // there.
    bool GetPinInfo(int, unsigned char*, void*, unsigned char*, int*, int*) override { return Hit(8), false; }
    bool ChangePin(unsigned char, const char*, const char*, int*) override { return Hit(9), false; }
    bool VerifyPin(unsigned char, const char*, unsigned char*, int*) override { return Hit(10), false; }
    bool UnblockPin(unsigned char, const char*, const char*, unsigned char*, int*) override { return Hit(11), false; }
    bool EnablePin(unsigned char, const char*, int*) override { return Hit(12), false; }
    bool DisablePin(unsigned char, const char*, int*) override { return Hit(13), false; }
    void StartCheckSimLock() override { Hit(14); }
    int GetCardType() override { return Hit(15), 0; }
    // A literal has static storage, so the returned pointer stays valid after the call.
    const wchar_t* GetSimTypeLabel() override { return Hit(16), L""; }
    void RegisterDeviceCallback(IDeviceMgrEvent*) override { Hit(17); }
    void UnRegisterDeviceCallback(IDeviceMgrEvent*) override { Hit(18); }
    bool RegisterInitCallback(IDeviceInitializeEvent*) override { return Hit(19), true; }
    bool UnRegisterInitCallback(IDeviceInitializeEvent*) override { return Hit(20), true; }
    void OffLine(bool) override { Hit(21); }
};

// The getters for device name, operator name and device kind are also found in IMultiDeviceInfo,
// at other positions: GetDeviceName is 5 here and 1 there, GetDeviceKind 8 here and 3 there.
class RecMultiDeviceMgr : public IMultiDeviceMgr, public Recorder {
public:
    void Release() override { Hit(1); }
    int GetLastErrorCode() override { return Hit(2), 0; }
    void Init() override { Hit(3); }
    void SetCurrentDevice(const char*, const char*, int) override { Hit(4); }
    const char* GetDeviceName() override { return Hit(5), ""; }
    const char* GetOperatorName() override { return Hit(6), ""; }
    const char* GetSubName() override { return Hit(7), ""; }
    int GetDeviceKind() override { return Hit(8), 0; }
    void RegisterMultiDeviceCallback(IMultiDeviceEvent*) override { Hit(9); }
    void UnRegisterMultiDeviceCallback(IMultiDeviceEvent*) override { Hit(10); }
};

class RecMultiDeviceEvent : public IMultiDeviceEvent, public Recorder {
public:
    // Answers an int, whereas the other three subscriber interfaces answer a bool, so the raw call
    // has to name int as its result type.
    int OnMultiDeviceEvent(int, IMultiDeviceInfo*) override { return Hit(1), 0; }
};

// Starts directly with its own getters, as it has no Release or error code in front of them.
class RecMultiDeviceInfo : public IMultiDeviceInfo, public Recorder {
public:
    const char* GetDeviceName() override { return Hit(1), ""; }
    const char* GetOperatorName() override { return Hit(2), ""; }
    int GetDeviceKind() override { return Hit(3), 0; }
};

class RecDetectDev : public IDetectDev, public Recorder {
public:
    // Release is the last entry of this interface, at 9, and not the first as in those derived
    // from IBaseInterface. A header that gave it that base would push these entries back.
    IUniComm* CreateUniCommInstance() override { return Hit(1), nullptr; }
    int GetDeviceKind(const char*) override { return Hit(2), 0; }
    bool CheckSimRecord(const unsigned char*) override { return Hit(3), false; }
    int ActivateDevice(const PRODUCT_INFO*) override { return Hit(4), 0; }
    DMP_RESERVED(5)
    bool GetCurrentProduct(PRODUCT_INFO*) override { return Hit(6), false; }
    void SetEventSink(IDeviceEvent*) override { Hit(7); }
    DMP_RESERVED(8)
    void Release() override { Hit(9); }
};

// The command object: both faces on one object, as the module builds it.
// The placeholder names of the two faces overlap, so each face's fake is a
// class of its own and the command object combines them.
class RecCheckSimRequire : public ICheckSimRequire, public Recorder {
public:
    // Nineteen entries, of which six have real names. The run of placeholders from 8 to 18 is what
    // keeps ReadSimRecord at 19.
    bool IsSimReady() override { return Hit(1), false; }
    int GetCardType() override { return Hit(2), 0; }
    DMP_RESERVED(3)
    DMP_RESERVED(4)
    bool GetPinState(unsigned char*, unsigned char*, char*, int*) override { return Hit(5), false; }
    bool EnterSimCode(int, const char*, int*) override { return Hit(6), false; }
    bool GetPortName(int, char*, int*) override { return Hit(7), false; }
    DMP_RESERVED(8)
    DMP_RESERVED(9)
    DMP_RESERVED(10)
    DMP_RESERVED(11)
    DMP_RESERVED(12)
    DMP_RESERVED(13)
    DMP_RESERVED(14)
    DMP_RESERVED(15)
    DMP_RESERVED(16)
    DMP_RESERVED(17)
    DMP_RESERVED(18)
    bool ReadSimRecord(unsigned char*, int*) override { return Hit(19), false; }
};

class RecUniComm : public IUniComm, public Recorder {
public:
    // Forty-six entries, twelve of them with real names. Each placeholder, here and in the runs
    // below, stands for one table position; leaving one out of the header would bring the later
    // entries forward by one.
    DMP_RESERVED(1)
    DMP_RESERVED(2)
    bool QueryPinRequest(int, int*, int*) override { return Hit(3), false; }
    bool GetPinInfo(unsigned char, unsigned char*, unsigned char*, int*, int*) override { return Hit(4), false; }
    bool VerifyPin(unsigned char, const char*, unsigned char*, int*) override { return Hit(5), false; }
    bool ChangePin(unsigned char, const char*, const char*, int*) override { return Hit(6), false; }
    bool EnablePin(unsigned char, const char*, int*) override { return Hit(7), false; }
    bool DisablePin(unsigned char, const char*, int*) override { return Hit(8), false; }
    bool UnblockPin(unsigned char, const char*, const char*, unsigned char*, int*) override { return Hit(9), false; }
    bool AutoCheckSimLock(int*, unsigned char*, int*) override { return Hit(10), false; }
    // Twenty-four placeholders, 11 to 34, separate AutoCheckSimLock at 10 from GetSimStatus at 35.
    DMP_RESERVED(11)
    DMP_RESERVED(12)
    DMP_RESERVED(13)
    DMP_RESERVED(14)
    DMP_RESERVED(15)
    DMP_RESERVED(16)
    DMP_RESERVED(17)
    DMP_RESERVED(18)
    DMP_RESERVED(19)
    DMP_RESERVED(20)
    DMP_RESERVED(21)
    DMP_RESERVED(22)
    DMP_RESERVED(23)
    DMP_RESERVED(24)
    DMP_RESERVED(25)
    DMP_RESERVED(26)
    DMP_RESERVED(27)
    DMP_RESERVED(28)
    DMP_RESERVED(29)
    DMP_RESERVED(30)
    DMP_RESERVED(31)
    DMP_RESERVED(32)
    DMP_RESERVED(33)
    DMP_RESERVED(34)
    bool GetSimStatus(int*, int*) override { return Hit(35), false; }
    DMP_RESERVED(36)
    DMP_RESERVED(37)
    DMP_RESERVED(38)
    bool ImsiDetach(int*) override { return Hit(39), false; }
    DMP_RESERVED(40)
    bool Restart(int*) override { return Hit(41), false; }
    DMP_RESERVED(42)
    DMP_RESERVED(43)
    DMP_RESERVED(44)
    DMP_RESERVED(45)
    bool GprsDetach(int, int*) override { return Hit(46), false; }
};

// Expects that calling entry `slot` by raw index reaches the entry of that position.
template <class I, class R, class Rec, class... A>
void ExpectSlot(Rec& rec, int slot, A... args)
{
    // The cast converts the fake to the interface before the table pointer is read, so the index
    // counts in the table of I. R must be spelled out by the caller because nothing lets the
    // compiler deduce it. The argument types are deduced and become the parameter types of the raw
    // call, so they must match the declaration exactly: no conversion repairs a wrong one.
    CallSlot<R>(static_cast<I*>(&rec), slot, args...);
    EXPECT_EQ(rec.Last(), slot) << typeid(I).name() << " entry " << slot;
}

// Expects that calling an entry by name reaches the position of the boundary table.
#define EXPECT_NAMED(rec, position, call)                                                                              \
    do {                                                                                                               \
        call;                                                                                                          \
        EXPECT_EQ(rec.Last(), position) << #call;                                                                      \
    } while (0)

// T is deduced as the fake's own class, so the object is passed by its own address and not through
// an interface pointer. This works because the interface is the sole polymorphic base of the fake,
// so its table pointer lies at the start of the object. Pass the fake itself and list placeholder
// positions only: the call takes no arguments and expects no result.
template <class T>
void ExpectReservedSlots(T& rec, std::initializer_list<int> slots)
{
    // Checks after each call, so a failure names the first position that went wrong and the rest
    // are still tried.
    for (int slot : slots) {
        CallSlot<void>(static_cast<T*>(&rec), slot);
        EXPECT_EQ(rec.Last(), slot) << "placeholder entry " << slot;
    }
}

} // namespace

TEST(AbiTables, BasePlugin)
{
    RecBasePlugin rec;
    // Calls by name go through the interface pointer, so the compiler picks the table index from
    // the header's declaration, just as a real caller of the interface does.
    IBasePlugin* p = &rec;
    // EXPECT_NAMED runs the call as a statement, drops its result and then compares the last
    // recorded position with the expected one.
    EXPECT_NAMED(rec, 1, p->Release());
    EXPECT_NAMED(rec, 2, p->GetLastErrorCode());
    EXPECT_NAMED(rec, 3, p->SetHost(nullptr));
    EXPECT_NAMED(rec, 4, p->Initialize());
    EXPECT_NAMED(rec, 5, p->GetInterface(1, nullptr));
    EXPECT_NAMED(rec, 6, p->Uninitialize());
    EXPECT_NAMED(rec, 7, p->GetPluginId());
    EXPECT_NAMED(rec, 8, p->GetPluginVersion());
    EXPECT_NAMED(rec, 9, p->GetPluginName());
    EXPECT_NAMED(rec, 10, p->IsReady());
    // The second pass repeats the ten entries by index. If the header swapped SetHost and
    // Initialize, the raw call to 3 would reach Initialize, which records 4.
    ExpectSlot<IBasePlugin, void>(rec, 1);
    ExpectSlot<IBasePlugin, int>(rec, 2);
    // A bare nullptr would be deduced as std::nullptr_t and give the raw call a wrong parameter
    // type. The cast makes it the pointer type of the declaration; the other typed nulls in these
    // tests are there for the same reason.
    ExpectSlot<IBasePlugin, void>(rec, 3, static_cast<IPluginHost*>(nullptr));
    ExpectSlot<IBasePlugin, bool>(rec, 4);
    ExpectSlot<IBasePlugin, bool>(rec, 5, 1, static_cast<IBaseInterface**>(nullptr));
    ExpectSlot<IBasePlugin, int>(rec, 6);
    ExpectSlot<IBasePlugin, const char*>(rec, 7);
    ExpectSlot<IBasePlugin, int>(rec, 8);
    ExpectSlot<IBasePlugin, const char*>(rec, 9);
    ExpectSlot<IBasePlugin, bool>(rec, 10);
    // Ten calls by name and ten by index make 20, so each call reached one entry and no call
    // passed through a second.
    EXPECT_EQ(rec.Count(), 20u);
}

TEST(AbiTables, DestroyEventAndSubscribers)
{
    // These interfaces have one entry each, so the raw call to index 1 is the whole table.
    RecDestroyEvent destroy;
    ExpectSlot<IDestroyEvent, void>(destroy, 1);
    RecDeviceEvent event;
    ExpectSlot<IDeviceEvent, bool>(event, 1, 20001, static_cast<void*>(nullptr));
    RecDeviceMgrEvent mgrEvent;
    ExpectSlot<IDeviceMgrEvent, bool>(mgrEvent, 1, 20001, static_cast<void*>(nullptr));
    RecDeviceInitializeEvent initEvent;
    // The plain literal 0 would be deduced as int, which is narrower than intptr_t on a 64-bit
    // build; the cast gives the argument its declared width.
    ExpectSlot<IDeviceInitializeEvent, bool>(initEvent, 1, 12, static_cast<intptr_t>(0));
    RecMultiDeviceEvent multiEvent;
    ExpectSlot<IMultiDeviceEvent, int>(multiEvent, 1, 1, static_cast<IMultiDeviceInfo*>(nullptr));
}

TEST(AbiTables, PluginHostAndServices)
{
    RecPluginHost host;
    // The placeholders are reached by index here, in the order they hold in the table.
    ExpectReservedSlots(host, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    // A non-null start value that is never dereferenced. The fake clears it, so the null checked
    // below also shows that the third argument arrived in its proper place.
    IBaseInterface* out = reinterpret_cast<IBaseInterface*>(&host);
    ExpectSlot<IPluginHost, bool>(host, 15, "id", 1, &out);
    EXPECT_EQ(out, nullptr);
    EXPECT_NAMED(host, 15, host.QueryPluginInterface("id", 1, &out));

    RecLogService log;
    ExpectSlot<ILogService, void>(log, 1);
    ExpectSlot<ILogService, int>(log, 2);
    ExpectSlot<ILogService, void>(log, 3, 1, "m", "f", 2, "text");
    // The cast to the interface makes name lookup and the argument check use the header's
    // declaration instead of the fake's own one.
    EXPECT_NAMED(log, 3, static_cast<ILogService&>(log).Write(1, "m", "f", 2, "t"));

    RecNotifyService notify;
    ExpectSlot<INotifyService, void>(notify, 1);
    ExpectSlot<INotifyService, int>(notify, 2);
    // Covers the gap between the inherited entries and Notify, so that all six positions of this
    // table are called.
    ExpectReservedSlots(notify, {3, 4, 5});
    // Here 6 is the position and 7 merely an argument; both trailing zeros are cast so that they
    // travel with the width of intptr_t.
    ExpectSlot<INotifyService, bool>(notify, 6, "target", 7, static_cast<intptr_t>(0), static_cast<intptr_t>(0));
    EXPECT_NAMED(notify, 6, static_cast<INotifyService&>(notify).Notify("t", 1, 0, 0));

    RecSettingService settings;
    // The fake writes nothing into it, so four characters are enough; the call needs an array that
    // decays to a pointer of the right type.
    wchar_t buffer[4] = {};
    ExpectSlot<ISystemSettingService, void>(settings, 1);
    ExpectSlot<ISystemSettingService, int>(settings, 2);
    ExpectSlot<ISystemSettingService, int>(settings, 3, L"s", L"k", buffer, 4, 1);
    ExpectSlot<ISystemSettingService, bool>(settings, 4, L"s", L"k", L"v", 1);
    EXPECT_NAMED(settings, 3, static_cast<ISystemSettingService&>(settings).GetValue(L"s", L"k", buffer, 4, 1));
    EXPECT_NAMED(settings, 4, static_cast<ISystemSettingService&>(settings).SetValue(L"s", L"k", L"v", 1));
}

TEST(AbiTables, DeviceInfo)
{
    RecDeviceInfo rec;
    // The two passes follow one another, and are not mixed entry by entry, so two calls in a row
    // never aim at the same position. A call that recorded nothing would leave the previous number
    // in Last, and the comparison would fail.
    ExpectSlot<IDeviceInfo, int>(rec, 1);
    ExpectSlot<IDeviceInfo, const char*>(rec, 2);
    ExpectSlot<IDeviceInfo, int>(rec, 3);
    ExpectSlot<IDeviceInfo, bool>(rec, 4);
    ExpectSlot<IDeviceInfo, bool>(rec, 5);
    ExpectSlot<IDeviceInfo, void>(rec, 6, "id", 1, 2);
    IDeviceInfo* p = &rec;
    EXPECT_NAMED(rec, 1, p->GetCount());
    EXPECT_NAMED(rec, 2, p->GetDeviceId());
    EXPECT_NAMED(rec, 3, p->GetPort());
    EXPECT_NAMED(rec, 4, p->MoveFirst());
    EXPECT_NAMED(rec, 5, p->MoveNext());
    EXPECT_NAMED(rec, 6, p->AddDevice("id", 1, 2));
}

TEST(AbiTables, DeviceMgr)
{
    RecDeviceMgr rec;
    IDeviceMgr* p = &rec;
    // These serve as arguments for all out parameters below, several times within one call. That
    // is harmless, since the fake writes to none of them.
    unsigned char b = 0;
    int i = 0;
    char text[128] = {};
    ExpectSlot<IDeviceMgr, void>(rec, 1);
    ExpectSlot<IDeviceMgr, int>(rec, 2);
    ExpectSlot<IDeviceMgr, IUniComm*>(rec, 3);
    // The 4 is the table position and the 5 the argument for SwitchToDevice. Everything after the
    // slot goes to the called entry.
    ExpectSlot<IDeviceMgr, bool>(rec, 4, 5);
    ExpectSlot<IDeviceMgr, int>(rec, 5);
    ExpectSlot<IDeviceMgr, bool>(rec, 6, &b, &b, text, &i);
    ExpectSlot<IDeviceMgr, bool>(rec, 7, 1, "1234", &i);
    ExpectSlot<IDeviceMgr, bool>(rec, 8, 1, &b, static_cast<void*>(nullptr), &b, &i, &i);
    // The variable gives the first argument the type unsigned char. A literal, as in the two calls
    // above, would be deduced as int, which is right for EnterSimCode and GetPinInfo but not for
    // the entries from here to 13.
    ExpectSlot<IDeviceMgr, bool>(rec, 9, b, "1", "2", &i);
    ExpectSlot<IDeviceMgr, bool>(rec, 10, b, "1", &b, &i);
    ExpectSlot<IDeviceMgr, bool>(rec, 11, b, "1", "2", &b, &i);
    ExpectSlot<IDeviceMgr, bool>(rec, 12, b, "1", &i);
    ExpectSlot<IDeviceMgr, bool>(rec, 13, b, "1", &i);
    ExpectSlot<IDeviceMgr, void>(rec, 14);
    ExpectSlot<IDeviceMgr, int>(rec, 15);
    ExpectSlot<IDeviceMgr, const wchar_t*>(rec, 16);
    ExpectSlot<IDeviceMgr, void>(rec, 17, static_cast<IDeviceMgrEvent*>(nullptr));
    ExpectSlot<IDeviceMgr, void>(rec, 18, static_cast<IDeviceMgrEvent*>(nullptr));
    ExpectSlot<IDeviceMgr, bool>(rec, 19, static_cast<IDeviceInitializeEvent*>(nullptr));
    ExpectSlot<IDeviceMgr, bool>(rec, 20, static_cast<IDeviceInitializeEvent*>(nullptr));
    ExpectSlot<IDeviceMgr, void>(rec, 21, true);

    // The calls by name start at 3. The inherited entries 1 and 2 are checked in this test by
    // index alone.
    EXPECT_NAMED(rec, 3, p->GetUniCommInstance());
    EXPECT_NAMED(rec, 4, p->SwitchToDevice(5));
    EXPECT_NAMED(rec, 5, p->GetCurrentDevicePort());
    EXPECT_NAMED(rec, 6, p->GetPinState(&b, &b, text, &i));
    EXPECT_NAMED(rec, 7, p->EnterSimCode(1, "1", &i));
    EXPECT_NAMED(rec, 8, p->GetPinInfo(1, &b, nullptr, &b, &i, &i));
    EXPECT_NAMED(rec, 9, p->ChangePin(b, "1", "2", &i));
    EXPECT_NAMED(rec, 10, p->VerifyPin(b, "1", &b, &i));
    EXPECT_NAMED(rec, 11, p->UnblockPin(b, "1", "2", &b, &i));
    EXPECT_NAMED(rec, 12, p->EnablePin(b, "1", &i));
    EXPECT_NAMED(rec, 13, p->DisablePin(b, "1", &i));
    EXPECT_NAMED(rec, 14, p->StartCheckSimLock());
    EXPECT_NAMED(rec, 15, p->GetCardType());
    EXPECT_NAMED(rec, 16, p->GetSimTypeLabel());
    EXPECT_NAMED(rec, 17, p->RegisterDeviceCallback(nullptr));
    EXPECT_NAMED(rec, 18, p->UnRegisterDeviceCallback(nullptr));
    EXPECT_NAMED(rec, 19, p->RegisterInitCallback(nullptr));
    EXPECT_NAMED(rec, 20, p->UnRegisterInitCallback(nullptr));
    // Passes false where the raw call passed true; the position must be the same whatever the
    // argument says.
    EXPECT_NAMED(rec, 21, p->OffLine(false));
}

TEST(AbiTables, MultiDeviceMgrAndInfo)
{
    RecMultiDeviceMgr rec;
    ExpectSlot<IMultiDeviceMgr, void>(rec, 1);
    ExpectSlot<IMultiDeviceMgr, int>(rec, 2);
    ExpectSlot<IMultiDeviceMgr, void>(rec, 3);
    // The 3 at the end is the kind argument. The two literals are deduced as const char pointers,
    // as the declaration wants them.
    ExpectSlot<IMultiDeviceMgr, void>(rec, 4, "dev", "op", 3);
    ExpectSlot<IMultiDeviceMgr, const char*>(rec, 5);
    ExpectSlot<IMultiDeviceMgr, const char*>(rec, 6);
    ExpectSlot<IMultiDeviceMgr, const char*>(rec, 7);
    ExpectSlot<IMultiDeviceMgr, int>(rec, 8);
    // Registering and unregistering have the same signature, so a swap of 9 and 10 would compile
    // and show only in the recorded position.
    ExpectSlot<IMultiDeviceMgr, void>(rec, 9, static_cast<IMultiDeviceEvent*>(nullptr));
    ExpectSlot<IMultiDeviceMgr, void>(rec, 10, static_cast<IMultiDeviceEvent*>(nullptr));
    IMultiDeviceMgr* p = &rec;
    EXPECT_NAMED(rec, 3, p->Init());
    EXPECT_NAMED(rec, 4, p->SetCurrentDevice("d", "o", 1));
    EXPECT_NAMED(rec, 5, p->GetDeviceName());
    EXPECT_NAMED(rec, 6, p->GetOperatorName());
    EXPECT_NAMED(rec, 7, p->GetSubName());
    EXPECT_NAMED(rec, 8, p->GetDeviceKind());
    EXPECT_NAMED(rec, 9, p->RegisterMultiDeviceCallback(nullptr));
    EXPECT_NAMED(rec, 10, p->UnRegisterMultiDeviceCallback(nullptr));

    // The three getters of the info object are checked by index alone. Run against
    // IMultiDeviceMgr, the same numbers would mean Release, GetLastErrorCode and Init.
    RecMultiDeviceInfo info;
    ExpectSlot<IMultiDeviceInfo, const char*>(info, 1);
    ExpectSlot<IMultiDeviceInfo, const char*>(info, 2);
    ExpectSlot<IMultiDeviceInfo, int>(info, 3);
}

TEST(AbiTables, DetectDev)
{
    RecDetectDev rec;
    PRODUCT_INFO product{};
    unsigned char record[24] = {};
    ExpectSlot<IDetectDev, IUniComm*>(rec, 1);
    ExpectSlot<IDetectDev, int>(rec, 2, "id");
    // The array decays to a pointer to non-const, so the cast adds the const that the declaration
    // has. The next call does the same for the product record, while GetCurrentProduct takes its
    // record without const.
    ExpectSlot<IDetectDev, bool>(rec, 3, static_cast<const unsigned char*>(record));
    ExpectSlot<IDetectDev, int>(rec, 4, static_cast<const PRODUCT_INFO*>(&product));
    // Fills the two gaps at 5 and 8, so together with the calls around it all nine positions are
    // covered; the order of the calls does not matter.
    ExpectReservedSlots(rec, {5, 8});
    ExpectSlot<IDetectDev, bool>(rec, 6, &product);
    ExpectSlot<IDetectDev, void>(rec, 7, static_cast<IDeviceEvent*>(nullptr));
    // The fake's Release records its position and frees nothing, so the object on the stack is
    // still valid for the calls by name that follow.
    ExpectSlot<IDetectDev, void>(rec, 9);
    IDetectDev* p = &rec;
    EXPECT_NAMED(rec, 1, p->CreateUniCommInstance());
    EXPECT_NAMED(rec, 2, p->GetDeviceKind("id"));
    EXPECT_NAMED(rec, 3, p->CheckSimRecord(record));
    EXPECT_NAMED(rec, 4, p->ActivateDevice(&product));
    EXPECT_NAMED(rec, 6, p->GetCurrentProduct(&product));
    EXPECT_NAMED(rec, 7, p->SetEventSink(nullptr));
    EXPECT_NAMED(rec, 9, p->Release());
}

TEST(AbiTables, CheckSimRequire)
{
    RecCheckSimRequire rec;
    unsigned char b = 0;
    int i = 0;
    char buffer[260] = {};
    ExpectSlot<ICheckSimRequire, bool>(rec, 1);
    ExpectSlot<ICheckSimRequire, int>(rec, 2);
    // Thirteen placeholders and the six named entries make up the nineteen positions. A new entry
    // taken out of the reserve has to leave this list and get a raw call and a named call of its
    // own.
    ExpectReservedSlots(rec, {3, 4, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    ExpectSlot<ICheckSimRequire, bool>(rec, 5, &b, &b, buffer, &i);
    ExpectSlot<ICheckSimRequire, bool>(rec, 6, 1, "1234", &i);
    ExpectSlot<ICheckSimRequire, bool>(rec, 7, 3, buffer, &i);
    // ReadSimRecord wants unsigned char, so the char buffer is passed under a cast. The byte
    // variable b is enough in the call by name below, since the fake does not write.
    ExpectSlot<ICheckSimRequire, bool>(rec, 19, reinterpret_cast<unsigned char*>(buffer), &i);
    ICheckSimRequire* p = &rec;
    EXPECT_NAMED(rec, 1, p->IsSimReady());
    EXPECT_NAMED(rec, 2, p->GetCardType());
    EXPECT_NAMED(rec, 5, p->GetPinState(&b, &b, buffer, &i));
    EXPECT_NAMED(rec, 6, p->EnterSimCode(1, "1", &i));
    EXPECT_NAMED(rec, 7, p->GetPortName(3, buffer, &i));
    EXPECT_NAMED(rec, 19, p->ReadSimRecord(&b, &i));
}

TEST(AbiTables, UniComm)
{
    RecUniComm rec;
    unsigned char b = 0;
    int i = 0;
    // Thirty-four placeholders, which with the twelve named entries below cover all 46 positions.
    // The list skips 35, 39 and 41, where named entries stand between the runs of placeholders.
    ExpectReservedSlots(rec, {1,  2,  11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                              26, 27, 28, 29, 30, 31, 32, 33, 34, 36, 37, 38, 40, 42, 43, 44, 45});
    // The position is 3 and the 0 is the first argument, an int as declared; the calls below it
    // use b where the declaration has unsigned char.
    ExpectSlot<IUniComm, bool>(rec, 3, 0, &i, &i);
    ExpectSlot<IUniComm, bool>(rec, 4, b, &b, &b, &i, &i);
    ExpectSlot<IUniComm, bool>(rec, 5, b, "1", &b, &i);
    ExpectSlot<IUniComm, bool>(rec, 6, b, "1", "2", &i);
    ExpectSlot<IUniComm, bool>(rec, 7, b, "1", &i);
    ExpectSlot<IUniComm, bool>(rec, 8, b, "1", &i);
    ExpectSlot<IUniComm, bool>(rec, 9, b, "1", "2", &b, &i);
    // The same int variable serves as both the first and the last out parameter, which is fine as
    // the fake leaves it alone.
    ExpectSlot<IUniComm, bool>(rec, 10, &i, &b, &i);
    ExpectSlot<IUniComm, bool>(rec, 35, &i, &i);
    ExpectSlot<IUniComm, bool>(rec, 39, &i);
    ExpectSlot<IUniComm, bool>(rec, 41, &i);
    // The last position of the table, so it depends on all 45 entries before it: one added or
    // dropped anywhere in front of it would make this call miss.
    ExpectSlot<IUniComm, bool>(rec, 46, 0, &i);
    IUniComm* p = &rec;
    EXPECT_NAMED(rec, 3, p->QueryPinRequest(0, &i, &i));
    EXPECT_NAMED(rec, 4, p->GetPinInfo(b, &b, &b, &i, &i));
    EXPECT_NAMED(rec, 5, p->VerifyPin(b, "1", &b, &i));
    EXPECT_NAMED(rec, 6, p->ChangePin(b, "1", "2", &i));
    EXPECT_NAMED(rec, 7, p->EnablePin(b, "1", &i));
    EXPECT_NAMED(rec, 8, p->DisablePin(b, "1", &i));
    EXPECT_NAMED(rec, 9, p->UnblockPin(b, "1", "2", &b, &i));
    EXPECT_NAMED(rec, 10, p->AutoCheckSimLock(&i, &b, &i));
    EXPECT_NAMED(rec, 35, p->GetSimStatus(&i, &i));
    EXPECT_NAMED(rec, 39, p->ImsiDetach(&i));
    EXPECT_NAMED(rec, 41, p->Restart(&i));
    EXPECT_NAMED(rec, 46, p->GprsDetach(0, &i));
}

namespace {

// Boundary interfaces carry one table pointer and nothing else, and no
// virtual destructor (which would add entries).
template <class... T>
constexpr bool AllPlainInterfaces()
{
    // The fold joins the test of each type with &&, so a single failing interface makes the result
    // false. Being polymorphic requires a table pointer, and a size of exactly one pointer leaves
    // no room for a data member or a second table.
    return ((std::is_polymorphic_v<T> && std::is_abstract_v<T> && !std::has_virtual_destructor_v<T> &&
             sizeof(T) == sizeof(void*)) &&
            ...);
}

} // namespace

TEST(AbiRecords, Sizes)
{
    // Evaluated by the compiler, so an interface that gains a member or a virtual destructor stops
    // the build of this test instead of failing at run time. A new boundary interface has to be
    // added to the list to be covered.
    static_assert(AllPlainInterfaces<IBaseInterface, IBasePlugin, IDestroyEvent, IPluginHost, ILogService,
                                     INotifyService, ISystemSettingService, IDeviceEvent, IDeviceMgrEvent,
                                     IDeviceInitializeEvent, IDeviceInfo, IDeviceMgr, IMultiDeviceMgr,
                                     IMultiDeviceEvent, IMultiDeviceInfo, IDetectDev, ICheckSimRequire, IUniComm>(),
                  "boundary interfaces");
    // These interfaces must keep the common base, because it supplies their first two entries,
    // Release and GetLastErrorCode.
    static_assert(std::is_base_of_v<IBaseInterface, IBasePlugin> && std::is_base_of_v<IBaseInterface, IDeviceMgr> &&
                      std::is_base_of_v<IBaseInterface, IMultiDeviceMgr> &&
                      std::is_base_of_v<IBaseInterface, ILogService> &&
                      std::is_base_of_v<IBaseInterface, INotifyService> &&
                      std::is_base_of_v<IBaseInterface, ISystemSettingService>,
                  "derived from IBaseInterface");
    // The opposite rule for these two: gaining the base would put its two entries in front, so
    // GetCount would move from 1 to 3 and QueryPluginInterface from 15 to 17.
    static_assert(!std::is_base_of_v<IBaseInterface, IPluginHost> && !std::is_base_of_v<IBaseInterface, IDeviceInfo>,
                  "no base");
    // Both types are used throughout the boundary as results, arguments and record fields, so the
    // two sides must agree on their widths before any offset below means anything.
    EXPECT_EQ(sizeof(bool), 1u);
    EXPECT_EQ(sizeof(int), 4u);
    // The sum of the parts with no padding: 128 bytes of text, then two numbers of 4 bytes at 128
    // and 132, which ends at 136.
    EXPECT_EQ(sizeof(PRODUCT_INFO), 136u);
    EXPECT_EQ(offsetof(PRODUCT_INFO, szDeviceId), 0u);
    EXPECT_EQ(offsetof(PRODUCT_INFO, iPort), 128u);
    EXPECT_EQ(offsetof(PRODUCT_INFO, iExtra), 132u);
    EXPECT_EQ(sizeof(PRODUCT_INFO::szDeviceId), 128u);
    EXPECT_EQ(offsetof(PRODUCT_LIST, iCount), 0u);
    // The pointer follows the count at the next address that fits its alignment. On a 64-bit build
    // that is offset 8, after 4 bytes of padding, and the record takes 16 bytes; on a 32-bit build
    // it is offset 4 and 8 bytes.
    EXPECT_EQ(offsetof(PRODUCT_LIST, pProducts), alignof(PRODUCT_INFO*));
    EXPECT_EQ(sizeof(PRODUCT_LIST), alignof(PRODUCT_INFO*) + sizeof(PRODUCT_INFO*));
    // Standard layout is what gives offsetof a defined meaning, and being trivially copyable lets
    // the record be copied byte by byte. A std::string member or a virtual function would break
    // one or both.
    EXPECT_TRUE(std::is_standard_layout_v<PRODUCT_INFO>);
    EXPECT_TRUE(std::is_trivially_copyable_v<PRODUCT_INFO>);
}
