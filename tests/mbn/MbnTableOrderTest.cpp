// The Mobile Broadband interfaces are our own declarations of a published
// API: the real service calls and is called through their tables by index.
// Each recorder notes the table position (IUnknown's three entries first,
// counted from 1) of the entry it implements; every entry is then called by
// its raw index with the COM calling convention, as the service would. A
// reordered declaration sends the raw call to another entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MbnApi.h"

namespace {

// Has no virtual functions, so it adds no table of its own to the classes that derive from it.
class Recorder {
public:
    void Hit(int position) { m_lstHits.push_back(position); }
    // Returns 0 before the first hit. Positions start at 1, so 0 cannot be mistaken for an entry.
    int Last() const { return m_lstHits.empty() ? 0 : m_lstHits.back(); }

private:
    std::vector<int> m_lstHits;
};

// IUnknown's entries, positions 1 to 3.
#define DMP_UNKNOWN_ENTRIES                                                                                            \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override                                                  \
    {                                                                                                                  \
        return Hit(1), S_OK;                                                                                           \
    }                                                                                                                  \
    ULONG STDMETHODCALLTYPE AddRef() override                                                                          \
    {                                                                                                                  \
        return Hit(2), 2;                                                                                              \
    }                                                                                                                  \
    ULONG STDMETHODCALLTYPE Release() override                                                                         \
    {                                                                                                                  \
        return Hit(3), 3;                                                                                              \
    }

// The compiler checks each override's name and signature but not its place in the table, so the
// place is written by hand as the number given to Hit. These numbers state the expected order and
// must not be adjusted to follow a changed declaration.
class RecInterface : public IMbnInterface, public Recorder {
public:
    // AddRef and Release return fixed numbers and manage no lifetime, as the recorder is a local
    // object in ExpectTable. Hit returns void, so the comma operator records first and then yields
    // the return value.
    DMP_UNKNOWN_ENTRIES
    HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR*) override { return Hit(4), S_OK; }
    // Parameters stay unnamed and untouched throughout the recorders, because CallEntry passes
    // null for every pointer.
    HRESULT STDMETHODCALLTYPE GetInterfaceCapability(MBN_INTERFACE_CAPS*) override { return Hit(5), S_OK; }
    HRESULT STDMETHODCALLTYPE GetSubscriberInformation(IMbnSubscriberInformation**) override { return Hit(6), S_OK; }
    HRESULT STDMETHODCALLTYPE GetReadyState(MBN_READY_STATE*) override { return Hit(7), S_OK; }
    HRESULT STDMETHODCALLTYPE InEmergencyMode(VARIANT_BOOL*) override { return Hit(8), S_OK; }
    HRESULT STDMETHODCALLTYPE GetHomeProvider(MBN_PROVIDER*) override { return Hit(9), S_OK; }
    HRESULT STDMETHODCALLTYPE GetPreferredProviders(SAFEARRAY**) override { return Hit(10), S_OK; }
    // Position 11 takes two arguments, matching the eighth number in this interface's list in the
    // test below.
    HRESULT STDMETHODCALLTYPE SetPreferredProviders(SAFEARRAY*, ULONG*) override { return Hit(11), S_OK; }
    HRESULT STDMETHODCALLTYPE GetVisibleProviders(ULONG*, SAFEARRAY**) override { return Hit(12), S_OK; }
    HRESULT STDMETHODCALLTYPE ScanNetwork(ULONG*) override { return Hit(13), S_OK; }
    HRESULT STDMETHODCALLTYPE GetConnection(IMbnConnection**) override { return Hit(14), S_OK; }
};

class RecInterfaceManager : public IMbnInterfaceManager, public Recorder {
public:
    DMP_UNKNOWN_ENTRIES
    HRESULT STDMETHODCALLTYPE GetInterface(LPCWSTR, IMbnInterface**) override { return Hit(4), S_OK; }
    HRESULT STDMETHODCALLTYPE GetInterfaces(SAFEARRAY**) override { return Hit(5), S_OK; }
};

// Both callbacks have the same signature, so swapping them would still compile and run; a removal
// would simply arrive as an arrival. Only the recorded position shows it.
class RecInterfaceManagerEvents : public IMbnInterfaceManagerEvents, public Recorder {
public:
    DMP_UNKNOWN_ENTRIES
    HRESULT STDMETHODCALLTYPE OnInterfaceArrival(IMbnInterface*) override { return Hit(4), S_OK; }
    HRESULT STDMETHODCALLTYPE OnInterfaceRemoval(IMbnInterface*) override { return Hit(5), S_OK; }
};

// The two id getters are interchangeable to the compiler as well, both taking a BSTR*.
class RecConnection : public IMbnConnection, public Recorder {
public:
    DMP_UNKNOWN_ENTRIES
    HRESULT STDMETHODCALLTYPE get_ConnectionID(BSTR*) override { return Hit(4), S_OK; }
    HRESULT STDMETHODCALLTYPE get_InterfaceID(BSTR*) override { return Hit(5), S_OK; }
    // The first parameter is an enum, not a pointer. The raw call fills its slot with a null
    // pointer, which arrives as zero.
    HRESULT STDMETHODCALLTYPE Connect(MBN_CONNECTION_MODE, LPCWSTR, ULONG*) override { return Hit(6), S_OK; }
    HRESULT STDMETHODCALLTYPE Disconnect(ULONG*) override { return Hit(7), S_OK; }
    HRESULT STDMETHODCALLTYPE GetConnectionState(MBN_ACTIVATION_STATE*, BSTR*) override { return Hit(8), S_OK; }
    HRESULT STDMETHODCALLTYPE GetVoiceCallState(MBN_VOICE_CALL_STATE*) override { return Hit(9), S_OK; }
    HRESULT STDMETHODCALLTYPE GetActivationNetworkError(ULONG*) override { return Hit(10), S_OK; }
};

// Has the same shape as the interface manager but a table of its own, so it needs its own
// recorder.
class RecConnectionManager : public IMbnConnectionManager, public Recorder {
public:
    DMP_UNKNOWN_ENTRIES
    HRESULT STDMETHODCALLTYPE GetConnection(LPCWSTR, IMbnConnection**) override { return Hit(4), S_OK; }
    HRESULT STDMETHODCALLTYPE GetConnections(SAFEARRAY**) override { return Hit(5), S_OK; }
};

// Enable, Disable and Enter share one signature, and so do Change and Unblock. A mix-up among them
// would carry out a different PIN operation without any type error.
class RecPin : public IMbnPin, public Recorder {
public:
    DMP_UNKNOWN_ENTRIES
    HRESULT STDMETHODCALLTYPE get_PinType(MBN_PIN_TYPE*) override { return Hit(4), S_OK; }
    HRESULT STDMETHODCALLTYPE get_PinFormat(MBN_PIN_FORMAT*) override { return Hit(5), S_OK; }
    HRESULT STDMETHODCALLTYPE get_PinLengthMin(ULONG*) override { return Hit(6), S_OK; }
    HRESULT STDMETHODCALLTYPE get_PinLengthMax(ULONG*) override { return Hit(7), S_OK; }
    HRESULT STDMETHODCALLTYPE get_PinMode(MBN_PIN_MODE*) override { return Hit(8), S_OK; }
    HRESULT STDMETHODCALLTYPE Enable(LPCWSTR, ULONG*) override { return Hit(9), S_OK; }
    HRESULT STDMETHODCALLTYPE Disable(LPCWSTR, ULONG*) override { return Hit(10), S_OK; }
    HRESULT STDMETHODCALLTYPE Enter(LPCWSTR, ULONG*) override { return Hit(11), S_OK; }
    HRESULT STDMETHODCALLTYPE Change(LPCWSTR, LPCWSTR, ULONG*) override { return Hit(12), S_OK; }
    HRESULT STDMETHODCALLTYPE Unblock(LPCWSTR, LPCWSTR, ULONG*) override { return Hit(13), S_OK; }
    HRESULT STDMETHODCALLTYPE GetPinManager(IMbnPinManager**) override { return Hit(14), S_OK; }
};

class RecPinManager : public IMbnPinManager, public Recorder {
public:
    DMP_UNKNOWN_ENTRIES
    HRESULT STDMETHODCALLTYPE GetPinList(SAFEARRAY**) override { return Hit(4), S_OK; }
    HRESULT STDMETHODCALLTYPE GetPin(MBN_PIN_TYPE, IMbnPin**) override { return Hit(5), S_OK; }
    HRESULT STDMETHODCALLTYPE GetPinState(ULONG*) override { return Hit(6), S_OK; }
};

// The five completions are identical in signature, and with four arguments they are the widest
// entries here, so they go through the default branch of CallEntry.
class RecPinEvents : public IMbnPinEvents, public Recorder {
public:
    DMP_UNKNOWN_ENTRIES
    HRESULT STDMETHODCALLTYPE OnEnableComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) override
    {
        return Hit(4), S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDisableComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) override
    {
        return Hit(5), S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnEnterComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) override { return Hit(6), S_OK; }
    HRESULT STDMETHODCALLTYPE OnChangeComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) override
    {
        return Hit(7), S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnUnblockComplete(IMbnPin*, MBN_PIN_INFO*, ULONG, HRESULT) override
    {
        return Hit(8), S_OK;
    }
};

// Calls a table entry by index the way the service does: the object first,
// then one pointer-sized argument per parameter (zero), COM convention.
template <class T>
void CallEntry(T* object, int position, int arguments)
{
    // The first word of a COM object points to its function table. Each recorder inherits the
    // interface as its only base with virtual functions, so that word is the interface's own
    // table.
    void** table = *reinterpret_cast<void***>(object);
    // Positions count from 1 and the table from 0: position 4, the first entry after IUnknown, is
    // table[3].
    void* entry = table[position - 1];
    // The argument count has to be exact. In 32-bit builds STDMETHODCALLTYPE is stdcall, where the
    // called function removes its arguments, so a wrong count would unbalance the stack.
    switch (arguments) {
    // Used for AddRef and Release. They return ULONG, which has the size of HRESULT, and the
    // result is dropped.
    case 0:
        reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(T*)>(entry)(object);
        break;
    case 1:
        reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(T*, void*)>(entry)(object, nullptr);
        break;
    // Also serves QueryInterface: its REFIID is a reference, passed as an address, so a pointer
    // fits the slot.
    case 2:
        reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(T*, void*, void*)>(entry)(object, nullptr, nullptr);
        break;
    case 3:
        reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(T*, void*, void*, void*)>(entry)(object, nullptr, nullptr,
                                                                                      nullptr);
        break;
    // Means exactly four arguments, two pointers and then two integers, as the pin events take. An
    // entry with five would need a case of its own.
    default:
        reinterpret_cast<HRESULT(STDMETHODCALLTYPE*)(T*, void*, void*, uintptr_t, uintptr_t)>(entry)(object, nullptr,
                                                                                                     nullptr, 0, 0);
        break;
    }
}

// Arguments of each entry after IUnknown's, in the published order.
template <class T>
void ExpectTable(const char* name, const std::vector<int>& arguments)
{
    T object;
    // QueryInterface takes two arguments, AddRef and Release none.
    const std::vector<int> unknown = {2, 0, 0};
    std::vector<int> all = unknown;
    // After this, arguments[k] belongs to position k + 4: the first number given by the test
    // describes entry 4.
    all.insert(all.end(), arguments.begin(), arguments.end());
    for (size_t i = 0; i < all.size(); ++i) {
        const int position = static_cast<int>(i) + 1;
        CallEntry(&object, position, all[i]);
        // The position rises with every call, so an entry that recorded nothing would leave the
        // previous number behind and fail too. EXPECT lets the loop go on and name each entry that
        // is out of place.
        EXPECT_EQ(object.Last(), position) << name << " entry " << position;
    }
}

TEST(MbnTableOrder, InterfacesKeepThePublishedOrder)
{
    // Eleven numbers cover positions 4 to 14. Entries beyond the end of a list are not called, so
    // a method added to an interface needs a recorder entry and a number here.
    ExpectTable<RecInterface>("IMbnInterface", {1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1});
    ExpectTable<RecInterfaceManager>("IMbnInterfaceManager", {2, 1});
    ExpectTable<RecInterfaceManagerEvents>("IMbnInterfaceManagerEvents", {1, 1});
    ExpectTable<RecConnection>("IMbnConnection", {1, 1, 3, 1, 2, 1, 1});
    ExpectTable<RecConnectionManager>("IMbnConnectionManager", {2, 1});
    // Positions 9 to 11 take a PIN and a request id pointer, 12 and 13 one string more.
    ExpectTable<RecPin>("IMbnPin", {1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 1});
    ExpectTable<RecPinManager>("IMbnPinManager", {1, 2, 1});
    ExpectTable<RecPinEvents>("IMbnPinEvents", {4, 4, 4, 4, 4});
}

// Published identifiers of the classes and interfaces the code asks for.
TEST(MbnTableOrder, IdentifiersArePublishedOnes)
{
    // Holds copies of both GUIDs; name serves only to identify the row when a check fails.
    struct Case {
        const char* name;
        GUID actual;
        GUID expected;
    };
    // The expected values are spelled out instead of taken from the header, so a mistyped digit
    // there shows up. The class ids differ only in their first field (5B and 5C at its end) and
    // the interface ids only in the second, such as 0x2007 for the pin and 0x2008 for its events,
    // which makes a slip easy to overlook.
    const Case cases[] = {
        {"CLSID_MbnInterfaceManager",
         CLSID_MbnInterfaceManager,
         {0xBDFEE05B, 0x4418, 0x11DD, {0x90, 0xED, 0x00, 0x1C, 0x25, 0x7C, 0xCF, 0xF1}}},
        {"CLSID_MbnConnectionManager",
         CLSID_MbnConnectionManager,
         {0xBDFEE05C, 0x4418, 0x11DD, {0x90, 0xED, 0x00, 0x1C, 0x25, 0x7C, 0xCF, 0xF1}}},
        {"IID_IMbnInterface",
         IID_IMbnInterface,
         {0xDCBBBAB6, 0x2001, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}}},
        {"IID_IMbnPinManager",
         IID_IMbnPinManager,
         {0xDCBBBAB6, 0x2005, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}}},
        {"IID_IMbnPin", IID_IMbnPin, {0xDCBBBAB6, 0x2007, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}}},
        {"IID_IMbnPinEvents",
         IID_IMbnPinEvents,
         {0xDCBBBAB6, 0x2008, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}}},
        {"IID_IMbnConnection",
         IID_IMbnConnection,
         {0xDCBBBAB6, 0x200D, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}}},
        {"IID_IMbnInterfaceManager",
         IID_IMbnInterfaceManager,
         {0xDCBBBAB6, 0x201B, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}}},
        {"IID_IMbnInterfaceManagerEvents",
         IID_IMbnInterfaceManagerEvents,
         {0xDCBBBAB6, 0x201C, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}}},
        {"IID_IMbnConnectionManager",
         IID_IMbnConnectionManager,
         {0xDCBBBAB6, 0x201D, 0x4BBB, {0xAA, 0xEE, 0x33, 0x8E, 0x36, 0x8A, 0xF6, 0xFA}}},
    };
    // Every row is checked even after a mismatch. COM finds classes and interfaces by the full 128
    // bits, so one wrong digit would ask for something else.
    for (const Case& c : cases)
        EXPECT_TRUE(c.actual == c.expected) << c.name;
}

} // namespace
