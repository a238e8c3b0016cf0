// A CMbnPin on the emulated service with one WWAN modem selected.
#pragma once

#include <memory>

#include "EmuDeviceDbFixture.h"
#include "FakeHost.h"
#include "HostServices.h"
#include "MbnPin.h"

namespace mbntest {

// Hands the object to its worker on scope exit, as the device manager does.
struct StopOnExit {
    void operator()(CMbnPin* pin) const
    {
        if (pin)
            pin->StopWorker();
    }
};
using PinPtr = std::unique_ptr<CMbnPin, StopOnExit>;

class MbnTest : public testsupport::EmuDeviceDbTest {
protected:
    void SetUp() override
    {
        EmuDeviceDbTest::SetUp();
        SetModuleHost(&m_host);
    }
    void TearDown() override
    {
        m_pin.reset();
        SetModuleHost(nullptr);
        EmuDeviceDbTest::TearDown();
    }

    emuos::EmuModemInfo AddModem(const std::wstring& adapter = L"Sim WWAN Adapter")
    {
        emuos::EmuModemDesc desc;
        desc.adapterName = adapter;
        return emuos::AddModem(desc);
    }

    // A started PIN object with the modem's adapter selected.
    CMbnPin& StartedPin(const std::wstring& adapter = L"Sim WWAN Adapter")
    {
        m_pin.reset(new CMbnPin());
        EXPECT_EQ(m_pin->StartWorker(), S_OK);
        EXPECT_TRUE(m_pin->SelectDevice(adapter.c_str()));
        return *m_pin;
    }

    int64_t VirtualNow() { return m_clock.Clock().NowMs(); }

    testsupport::FakeHost m_host;
    PinPtr m_pin;
};

} // namespace mbntest
