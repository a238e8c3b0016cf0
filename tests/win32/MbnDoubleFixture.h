// The Mobile Broadband service double, registered as the in-process server
// of the interface manager's and the connection manager's classes for one
// test, with USB network adapters created through SetupAPI whose
// NetCfgInstanceId names the service's interfaces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "HostServices.h"
#include "MbnServiceDouble.h"
#include "Platform/Clock.h"
#include "Platform/DebugOutput.h"
#include "Win32Fixtures.h"

namespace wintest {

// The double's module, loaded once per process by the path it is registered
// with, so that the test and COM reach the same service.
class MbnDoubleModule {
public:
    static MbnDoubleModule& Get();
    HMODULE Handle() const { return m_hModule; }
    const std::wstring& Path() const { return m_strPath; }
    template <class Fn>
    Fn Export(const char* name) const
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(m_hModule, name)));
    }

    void Reset() const { Export<MbnDoubleResetFn>("MbnDouble_Reset")(); }
    void AddInterface(const std::wstring& id) const { Export<MbnDoubleIdFn>("MbnDouble_AddInterface")(id.c_str()); }
    void RemoveInterface(const std::wstring& id) const
    {
        Export<MbnDoubleIdFn>("MbnDouble_RemoveInterface")(id.c_str());
    }
    void SetBehaviour(const std::wstring& id, const MbnDoubleBehaviour* behaviour) const
    {
        Export<MbnDoubleSetBehaviourFn>("MbnDouble_SetBehaviour")(id.c_str(), behaviour);
    }
    void FailCreation(HRESULT result) const { Export<MbnDoubleFailCreationFn>("MbnDouble_FailCreation")(result); }
    MbnDoubleCounters Counters() const
    {
        MbnDoubleCounters counters{};
        Export<MbnDoubleGetCountersFn>("MbnDouble_GetCounters")(&counters);
        return counters;
    }
    MbnDoubleRequest LastRequest() const
    {
        MbnDoubleRequest request{};
        Export<MbnDoubleGetLastRequestFn>("MbnDouble_GetLastRequest")(&request);
        return request;
    }
    MbnDoublePinState PinState(const std::wstring& id) const
    {
        MbnDoublePinState state{};
        EXPECT_TRUE(Export<MbnDoubleGetPinStateFn>("MbnDouble_GetPinState")(id.c_str(), &state));
        return state;
    }
    void Drain() const { Export<MbnDoubleResetFn>("MbnDouble_Drain")(); }
    void Shutdown() const { Export<MbnDoubleResetFn>("MbnDouble_Shutdown")(); }

private:
    MbnDoubleModule();
    HMODULE m_hModule = nullptr;
    std::wstring m_strPath;
};

// Collects the debugger output while installed.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    bool Contains(const std::wstring& text);

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_lstTexts;
};

// A default behaviour that a test changes field by field.
inline MbnDoubleBehaviour DefaultBehaviour()
{
    MbnDoubleBehaviour behaviour{};
    behaviour.getPinResult = S_OK;
    behaviour.requestResult = S_OK;
    behaviour.completes = TRUE;
    return behaviour;
}

// One test's service: the class registrations, the adapters and the
// service's interfaces; at the end every object, string and sink that the
// service handed out must have come back.
class MbnDoubleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A USB network adapter (friendly name) whose interface the service has;
    // its NetCfgInstanceId is returned.
    std::wstring AddModem(const std::wstring& adapterName, bool withInterface = true,
                          const std::wstring& hardwareId = L"USB\\VID_ACE1&PID_1010&MI_02");
    // The same adapter known by its description only.
    std::wstring AddModemByDescription(const std::wstring& description);

    const MbnDoubleModule& Service() const { return MbnDoubleModule::Get(); }
    int64_t VirtualNow() { return m_clock.Clock().NowMs(); }

    platform::ScopedVirtualClock m_clock;
    DebugCapture m_debug;
    testsupport::FakeHost m_host;
    std::unique_ptr<ScopedInprocServer> m_pInterfaceManagerClass;
    std::unique_ptr<ScopedInprocServer> m_pConnectionManagerClass;
    std::vector<std::unique_ptr<ScopedDevice>> m_lstDevices;
    int m_nKeysBefore = 0;
    size_t m_nLayerHandlesBefore = 0;
};

} // namespace wintest
