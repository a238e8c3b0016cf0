// The emulated service and runtime as the platform layer sees them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EmuDeviceDbFixture.h"
#include "MbnApi.h"
#include "Platform/ComPtr.h"
#include "Platform/DeviceSet.h"
#include "Platform/Registry.h"

using testsupport::EmuDeviceDbTest;

namespace {

// Counts the notices of the interface-manager connection point.
class CountingSink : public IMbnInterfaceManagerEvents {
public:
    // Follows the COM rule that a returned pointer carries a reference of its own and that the out
    // pointer is null on failure.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown || riid == IID_IMbnInterfaceManagerEvents) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Only counts and never deletes, since the sink lives on the stack of the test. The count
    // starts at 1 for the test itself, so 1 at the end means that all other references were given
    // back.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE OnInterfaceArrival(IMbnInterface*) override
    {
        ++arrivals;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnInterfaceRemoval(IMbnInterface* removed) override
    {
        platform::ScopedBstr id;
        removed->get_InterfaceID(id.Receive());
        // A wstring must not be built from a null pointer, so a missing id becomes an empty text.
        lastRemoved = id.Get() ? id.Get() : L"";
        ++removals;
        return S_OK;
    }
    std::atomic<ULONG> refs{1};
    std::atomic<int> arrivals{0};
    std::atomic<int> removals{0};
    // Not atomic like the counters, so it may be read only once the service is idle.
    std::wstring lastRemoved;
};

class EmuServiceTest : public EmuDeviceDbTest {
protected:
    void SetUp() override
    {
        EmuDeviceDbTest::SetUp();
        // S_OK and not S_FALSE: COM must not have been initialised on this thread before, which
        // also shows that an earlier test gave back its own initialisation.
        ASSERT_EQ(platform::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    void TearDown() override
    {
        platform::CoUninitialize();
        EmuDeviceDbTest::TearDown();
    }
};

TEST_F(EmuServiceTest, ComNeedsInitialisationOnTheThread)
{
    // The fixture initialised COM on the test's thread only. The new thread is refused, and the
    // out pointer stays null.
    std::thread other([] {
        void* object = nullptr;
        EXPECT_EQ(platform::CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL, IID_IMbnInterfaceManager,
                                             &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
    });
    other.join();
    platform::ComPtr<IMbnInterfaceManager> manager;
    EXPECT_EQ(platform::CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL, IID_IMbnInterfaceManager,
                                         manager.ReceiveVoid()),
              S_OK);
    platform::ComPtr<IUnknown> unknown;
    // An interface id is passed where a class id belongs, and no class is registered under it.
    EXPECT_EQ(platform::CoCreateInstance(IID_IUnknown, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.ReceiveVoid()),
              REGDB_E_CLASSNOTREG);
}

TEST_F(EmuServiceTest, ArrivalAndRemovalReachAdvisedSinks)
{
    platform::ComPtr<IMbnInterfaceManager> manager;
    ASSERT_EQ(platform::CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL, IID_IMbnInterfaceManager,
                                         manager.ReceiveVoid()),
              S_OK);
    platform::ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(manager->QueryInterface(IID_IConnectionPointContainer, container.ReceiveVoid()), S_OK);
    platform::ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IMbnInterfaceManagerEvents, point.Receive()), S_OK);
    platform::ComPtr<IConnectionPoint> none;
    EXPECT_EQ(container->FindConnectionPoint(IID_IUnknown, none.Receive()), CONNECT_E_NOCONNECTION);
    CountingSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    emuos::AddMbnInterface(L"{ONE}");
    emuos::AddMbnInterface(L"{TWO}");
    emuos::RemoveMbnInterface(L"{ONE}");
    // An unknown interface raises no notice, so the removal count below is 1 and not 2.
    emuos::RemoveMbnInterface(L"{MISSING}");
    // The counts are checked only after the service has delivered what is pending; without the
    // wait they could still be too low.
    emuos::WaitServiceIdle();
    EXPECT_EQ(sink.arrivals.load(), 2);
    EXPECT_EQ(sink.removals.load(), 1);
    EXPECT_EQ(sink.lastRemoved, L"{ONE}");
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    // A cookie is good for one Unadvise(). The reference count checked next shows that the
    // connection point has let go of the sink.
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(sink.refs.load(), 1u);
}

TEST_F(EmuServiceTest, ArraysAndStrings)
{
    emuos::AddMbnInterface(L"{A}");
    emuos::AddMbnInterface(L"{B}");
    platform::ComPtr<IMbnInterfaceManager> manager;
    ASSERT_EQ(platform::CoCreateInstance(CLSID_MbnInterfaceManager, nullptr, CLSCTX_ALL, IID_IMbnInterfaceManager,
                                         manager.ReceiveVoid()),
              S_OK);
    platform::ScopedSafeArray array;
    ASSERT_EQ(manager->GetInterfaces(array.Receive()), S_OK);
    // Starts at -1 so that the expected 0 must come from the call. Both bounds are inclusive: 0 to
    // 1 means two interfaces.
    LONG lower = -1;
    LONG upper = -1;
    EXPECT_EQ(platform::SafeArrayGetLBound(array.Get(), 1, &lower), S_OK);
    EXPECT_EQ(platform::SafeArrayGetUBound(array.Get(), 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 1);
    EXPECT_TRUE(FAILED(platform::SafeArrayGetUBound(array.Get(), 2, &upper)));
    // One past the upper bound, which has to fail and not return a neighbour.
    LONG index = 2;
    IUnknown* element = nullptr;
    EXPECT_TRUE(FAILED(platform::SafeArrayGetElement(array.Get(), &index, &element)));
    index = 1;
    ASSERT_EQ(platform::SafeArrayGetElement(array.Get(), &index, &element), S_OK);
    // The element arrives with a reference of its own. Storing it through Receive() hands that
    // reference to the ComPtr without adding another.
    platform::ComPtr<IMbnInterface> second;
    *second.Receive() = static_cast<IMbnInterface*>(element);
    platform::ScopedBstr id;
    ASSERT_EQ(second->get_InterfaceID(id.Receive()), S_OK);
    EXPECT_EQ(std::wstring(id.Get()), L"{B}");
    EXPECT_EQ(platform::SysStringLen(id.Get()), 3u);
    // Only id is alive here; the strings made inside the service must have been freed.
    EXPECT_EQ(emuos::GetCounters().liveStrings, 1);

    BSTR same = platform::SysAllocString(L"{B}");
    EXPECT_EQ(platform::VarBstrCmp(id.Get(), same, LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
    // A null string sorts before any text, and two nulls are equal.
    EXPECT_EQ(platform::VarBstrCmp(id.Get(), nullptr, LOCALE_USER_DEFAULT, 0), VARCMP_GT);
    EXPECT_EQ(platform::VarBstrCmp(nullptr, nullptr, LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
    platform::SysFreeString(same);
    platform::SysFreeString(same); // a second free is ignored
    EXPECT_EQ(platform::SysAllocString(nullptr), nullptr);
}

TEST_F(EmuServiceTest, RegistryCallsReportSizesAndEnds)
{
    emuos::SetRegString(L"SYSTEM\\A\\LongName", L"Value", L"text");
    platform::ScopedRegKey key;
    // The key was created in upper case and is opened in lower case, as registry names ignore
    // case. The value name further down is treated the same way.
    ASSERT_EQ(platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"system\\a", 0, KEY_READ, key.Receive()), ERROR_SUCCESS);
    wchar_t name[4] = {};
    // On input the length is the room in characters. LongName needs 8 and a terminator, so 4 is
    // too few; on success the length comes back as 8, without the terminator.
    DWORD length = 4;
    EXPECT_EQ(platform::RegEnumKeyExW(key.Get(), 0, name, &length), ERROR_MORE_DATA);
    wchar_t whole[16] = {};
    length = 16;
    EXPECT_EQ(platform::RegEnumKeyExW(key.Get(), 0, whole, &length), ERROR_SUCCESS);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(platform::RegEnumKeyExW(key.Get(), 1, whole, &length), ERROR_NO_MORE_ITEMS);
    platform::ScopedRegKey child;
    ASSERT_EQ(platform::RegOpenKeyExW(key.Get(), L"LongName", 0, KEY_READ, child.Receive()), ERROR_SUCCESS);
    DWORD size = 2;
    wchar_t value[8] = {};
    EXPECT_EQ(platform::RegQueryValueExW(child.Get(), L"value", nullptr, reinterpret_cast<BYTE*>(value), &size),
              ERROR_MORE_DATA);
    // The size needed is reported even though the read failed: four characters of "text" and the
    // terminator, in bytes.
    EXPECT_EQ(size, 5 * sizeof(wchar_t));
    EXPECT_EQ(value[0], L'\0'); // nothing written
    char narrow[8] = {};
    size = 8;
    EXPECT_EQ(platform::RegQueryValueExA(child.Get(), "Value", nullptr, reinterpret_cast<BYTE*>(narrow), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(narrow, "text");
    // A doubled separator is not folded into one, so this path names no key.
    EXPECT_EQ(platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\\\A", 0, KEY_READ, child.Receive()),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(emuos::GetCounters().openKeys, 1); // the failed open gave the child back first
}

TEST_F(EmuServiceTest, DeviceSetsAreSnapshotsOfPresentDevices)
{
    emuos::EmuDevice present;
    present.deviceClass = emuos::DeviceClass::Ports;
    present.friendlyName = L"COM1";
    present.instanceId = L"X\\1";
    emuos::AddDevice(present);
    // Differs from the first device only in not being present, which DIGCF_PRESENT filters out.
    emuos::EmuDevice absent = present;
    absent.present = false;
    emuos::AddDevice(absent);
    platform::ScopedDeviceSet set(
        platform::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT));
    ASSERT_TRUE(set.IsValid());
    emuos::AddDevice(present); // not in the set made before
    SP_DEVINFO_DATA data{};
    // SetupAPI calls expect the caller to fill in the size of the structure first.
    data.cbSize = sizeof(data);
    EXPECT_TRUE(platform::SetupDiEnumDeviceInfo(set.Get(), 0, &data));
    // One entry only: neither the absent device nor the one added after the set was made appears.
    EXPECT_FALSE(platform::SetupDiEnumDeviceInfo(set.Get(), 1, &data));
    EXPECT_EQ(platform::GetLastSetupError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    // Fills data for the first device again, because the failed call before was given the same
    // structure.
    platform::SetupDiEnumDeviceInfo(set.Get(), 0, &data);
    wchar_t small[2] = {};
    DWORD needed = 0;
    EXPECT_FALSE(platform::SetupDiGetDeviceRegistryPropertyW(set.Get(), &data, SPDRP_FRIENDLYNAME, nullptr,
                                                             reinterpret_cast<BYTE*>(small), sizeof(small), &needed));
    // "COM1" and its terminator make five characters. The caller learns the size while its buffer
    // stays untouched.
    EXPECT_EQ(needed, 5 * sizeof(wchar_t));
    EXPECT_EQ(small[0], L'\0');
    EXPECT_FALSE(platform::SetupDiGetDeviceRegistryPropertyW(set.Get(), &data, SPDRP_DEVICEDESC, nullptr,
                                                             reinterpret_cast<BYTE*>(small), sizeof(small), &needed));
    // A property the device does not have gives another error than a buffer that is too small, so
    // callers can tell the two apart.
    EXPECT_EQ(platform::GetLastSetupError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(platform::SetupDiOpenDevRegKey(set.Get(), &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ),
              platform::InvalidRegKey());
    // The set itself is still held by its scope; the failed calls above opened no further one.
    EXPECT_EQ(emuos::GetCounters().openDeviceSets, 1);
}

} // namespace
