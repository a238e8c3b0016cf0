// The removal sink's owner is detached before the registration is undone,
// whatever Unadvise answers, and the fields keep their documented order.
#include <gtest/gtest.h>

#include "MbnTestSupport.h"
#include "Platform/KernelEvent.h"

using mbntest::MbnTest;

namespace {

// Reaches the protected fields of the object under test.
class PinProbe : public CMbnPin {
public:
    HRESULT Unadvise() { return UnadviseInterfaceMgrEvents(); }
    void SpoilCookie(DWORD offset) { m_dwCookie += offset; }
    bool SinkHeld() const { return m_pMbnInterfaceManagerEvents != nullptr; }
    HANDLE RemovalEvent() const { return m_pMbnInterfaceManagerEvents->GetEvent(); }
    bool FieldsInOrder() const
    {
        const auto at = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
        return at(&m_pConnectionPoint) < at(&m_strInterfaceId) && at(&m_strInterfaceId) < at(&m_hStarted) &&
               at(&m_hStarted) < at(&m_hStop) && at(&m_hStop) < at(&m_hExited) && at(&m_hExited) < at(&m_hThread);
    }
};

class MbnRemovalSinkTest : public MbnTest {
protected:
    PinProbe& StartedProbe()
    {
        auto* probe = new PinProbe();
        m_pin.reset(probe);
        EXPECT_EQ(probe->StartWorker(), S_OK);
        EXPECT_TRUE(probe->SelectDevice(L"Sim WWAN Adapter"));
        return *probe;
    }
};

TEST_F(MbnRemovalSinkTest, FailedUnadviseStillDetachesTheOwner)
{
    AddModem();
    PinProbe& probe = StartedProbe();
    ASSERT_TRUE(probe.SinkHeld());
    const emuos::EmuModemInfo other = AddModem(L"Other WWAN Adapter");

    probe.SpoilCookie(1000);
    EXPECT_TRUE(FAILED(probe.Unadvise()));
    EXPECT_TRUE(m_debug.Contains(L"m_pConnectionPoint->Unadvise failed.\n "));
    EXPECT_TRUE(probe.SinkHeld()); // kept for the destructor to release
    probe.SpoilCookie(static_cast<DWORD>(-1000));

    // With an owner the sink would ask it for the modem's connection and
    // ignore another modem's removal; without one it only sets its event.
    emuos::RemoveModem(other.modemId);
    emuos::WaitServiceIdle();
    EXPECT_EQ(platform::WaitForSingleObject(probe.RemovalEvent(), 0), platform::kWaitObject0);
}

TEST_F(MbnRemovalSinkTest, SuccessfulUnadviseReleasesTheSink)
{
    AddModem();
    PinProbe& probe = StartedProbe();
    EXPECT_EQ(probe.Unadvise(), S_OK);
    EXPECT_FALSE(probe.SinkHeld());
    EXPECT_EQ(probe.Unadvise(), CONNECT_E_NOCONNECTION); // nothing advised any more
}

TEST_F(MbnRemovalSinkTest, InterfaceIdSitsBetweenTheConnectionPointAndTheEvents)
{
    EXPECT_TRUE(PinProbe().FieldsInOrder());
}

} // namespace
