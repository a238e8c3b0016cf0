// Allocation failure at every allocation of a whole run: the plug-in is
// created, given its host, asked for both interfaces and started; the
// emulated detection module reports two modems; the remembered one is
// activated and asks for its PIN, which is verified; the user then chooses
// the other modem (catalogue lookup, local device file written) and the
// plug-in is released. Run N makes the Nth allocation of the run fail, for
// N = 1, 2, 3 ... until a run completes without reaching its Nth
// allocation. Every run must end: no crash, no hang, every thread and
// handle given back (AddressSanitizer reports any leak at exit), the local
// device file whole, and each call answering as it does without memory (a
// false, a null, or the std::bad_alloc that the operations without a catch
// pass to their caller).
//
// The same run goes once over the detection module's AT commands and once
// over the Mobile Broadband service (a WWAN modem on Windows 7). The runs
// of a sweep are split into shards (run N goes to shard N mod 4) so that
// CTest runs them side by side.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../multi/MultiFixture.h"
#include "AllocFailure.h"
#include "DeviceMgrHost.h"
#include "EmuDetectDev.h"
#include "EmuDeviceDb.h"
#include "EmuDeviceDbFixture.h"
#include "MarkupSTL.h"
#include "Platform/Handle.h"
#include "Platform/OsVersion.h"
#include "PlatformTestHooks.h"

namespace {

using testsupport::ScopedAllocExempt;

constexpr int kShards = 4;
constexpr int kRememberedPort = 3; // asks for its PIN
constexpr int kChosenPort = 5;
constexpr const char* kPin = "2468";

// The emulator's time is the platform's (virtual) clock.
class PlatformSimClock : public emudev::IEmuClock {
public:
    int64_t NowMs() override { return platform::NowMs(); }
};

// The emulated detection module behind the scripted one's place in the
// test DetectDev module: every call goes to the emulator.
class EmuBackedDetectDev : public testsupport::FakeDetectDev {
public:
    explicit EmuBackedDetectDev(emudev::CEmuDetectDev& sim) : m_sim(sim) {}
    IUniComm* CreateUniCommInstance() override { return m_sim.CreateUniCommInstance(); }
    int GetDeviceKind(const char* deviceId) override { return m_sim.GetDeviceKind(deviceId); }
    bool CheckSimRecord(const unsigned char* record) override { return m_sim.CheckSimRecord(record); }
    int ActivateDevice(const PRODUCT_INFO* device) override { return m_sim.ActivateDevice(device); }
    bool GetCurrentProduct(PRODUCT_INFO* product) override { return m_sim.GetCurrentProduct(product); }
    void SetEventSink(IDeviceEvent* s) override { m_sim.SetEventSink(s); }
    void Release() override
    {
        ++releases;
        m_sim.Release();
    }

private:
    emudev::CEmuDetectDev& m_sim;
};

emuscenario::ModemConfig Modem(const std::string& id, int port, bool pinEnabled, bool wwan)
{
    emuscenario::ModemConfig modem;
    modem.strDeviceId = id;
    modem.iPort = port;
    modem.bPinEnabled = pinEnabled;
    modem.strPin = kPin;
    modem.strCommandPort = "Acme Modem AT Port (COM" + std::to_string(port) + ")";
    modem.strAdapterName = "Acme Mobile Broadband Adapter #" + std::to_string(port);
    modem.bWwan = wwan;
    return modem;
}

// Waits in real time, without advancing the virtual clock, until the
// condition holds; false after ten real seconds (a hang).
template <class Condition>
bool WaitFor(Condition condition)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// What one run saw.
struct RunResult {
    uint64_t nFailed = 0;         // allocations that failed
    bool bHung = false;           // a wait did not end
    bool bOtherException = false; // something other than std::bad_alloc reached the test
    bool bCompleted = false;      // the whole flow worked (only without a failure)
    std::string strProblem;       // what is wrong with the files or handles afterwards
};

class SweepRun {
public:
    explicit SweepRun(bool wwan) : m_bWwan(wwan) {}

    RunResult Run(uint64_t failAt)
    {
        RunResult result;
        Prepare();
        {
            testsupport::AllocFaultPlan plan;
            plan.nFailAt = failAt;
            testsupport::ScopedAllocFault fault(plan);
            Drive(result);
            fault.Disarm();
            result.nFailed = fault.Failed();
        }
        Check(result);
        Finish(result);
        return result;
    }

private:
    void Prepare()
    {
        ResetDeviceArrivalStateForTest();
        emuos::Clear();
        emuos::ResetTotals();
        m_nHandlesBefore = platform::LiveHandleCountForTest();
        if (m_bWwan)
            platform::SetOsVersionForTest({6, 1, 7601, platform::kPlatformWin32Nt});
        else
            platform::SetOsVersionForTest({5, 1, 2600, platform::kPlatformWin32Nt});
        emuscenario::Scenario scenario;
        scenario.lstModems = {Modem("A1010", kRememberedPort, true, m_bWwan),
                              Modem("K7070", kChosenPort, false, m_bWwan)};
        m_pSim = std::make_unique<emudev::CEmuDetectDev>(scenario, std::make_shared<PlatformSimClock>());
        m_pSim->SetDatabase(emudev::CreateOsModemDatabase(*m_pSim));
        m_pFake = std::make_unique<EmuBackedDetectDev>(*m_pSim);
        testsupport::SetFakeDetectDev(m_pFake.get());
        m_pDir = std::make_unique<testsupport::FakeInstallDir>();
        m_pDir->WriteFile("RunInfo.ini", "[customize]\r\noperator=Op One\r\nsub=Sub One\r\n");
        m_pDir->WriteFile("config/PluginsConfig.xml", multitest::kCatalogue);
        m_strRemembered = multitest::kHead + multitest::Item("acme a1010", "A1010", kRememberedPort, true) +
                          multitest::Item("quuxcom k7070", "K7070", kChosenPort, false) + multitest::kTail;
        m_pDir->WriteFile(multitest::kLocalFile, m_strRemembered);
        m_pHost = std::make_unique<testsupport::DeviceMgrHost>();
    }

    // Every step that the run takes while allocations may fail. Calls that
    // pass std::bad_alloc to their caller are allowed to; anything else
    // that reaches here is wrong.
    void Drive(RunResult& result)
    {
        CDeviceMgrPluginImpl* plugin = nullptr;
        try {
            plugin = CDeviceMgrPluginImpl::Create();
            if (plugin) {
                plugin->SetHost(m_pHost.get());
                DriveManagers(*plugin, result);
            }
        } catch (const std::bad_alloc&) {
        } catch (...) {
            result.bOtherException = true;
        }
        if (plugin)
            plugin->Release();
        m_pHost->deviceMgr = nullptr;
    }

    void DriveManagers(CDeviceMgrPluginImpl& plugin, RunResult& result)
    {
        IBaseInterface* base = nullptr;
        const bool first = plugin.GetInterface(1, &base);
        CDeviceMgrImpl* deviceMgr = plugin.DeviceMgr();
        base = nullptr;
        const bool second = plugin.GetInterface(2, &base);
        IMultiDeviceMgr* multi = second && base ? dynamic_cast<IMultiDeviceMgr*>(base) : nullptr;
        if (!first || !deviceMgr || !multi)
            return; // the plug-in answered that it has no managers
        m_pHost->deviceMgr = deviceMgr;
        multi->Init();
        multi->RegisterMultiDeviceCallback(&m_subscriber);
        auto quiet = [&] {
            if (!WaitFor([&] {
                    return !CDeviceMgrImplTestAccess::AnyThreadRunning(*deviceMgr) && m_pSim->PendingSteps() == 0;
                }))
                result.bHung = true;
        };

        bool plugged = true;
        try {
            m_pSim->Plug(std::vector<int>{kRememberedPort, kChosenPort});
        } catch (const std::bad_alloc&) {
            plugged = false; // the emulator could not report the modems
        }
        quiet();
        if (result.bHung)
            return;

        unsigned char attempts = 0;
        int code = 0;
        const bool verified = deviceMgr->VerifyPin(0, kPin, &attempts, &code);
        quiet();
        if (result.bHung)
            return;

        multi->SetCurrentDevice("K7070", "Op One", kChosenPort);
        quiet();
        if (result.bHung)
            return;
        const std::string display = multi->GetDeviceName();

        result.bCompleted =
            plugged && verified && display == "QUUXCOM K7070" && m_subscriber.Count(kMultiEventChanged) >= 1;
    }

    void Check(RunResult& result)
    {
        ScopedAllocExempt exempt;
        // The local device file: the one remembered, or a whole new one
        // listing both modems; no temporary file left beside it.
        const std::string path = m_pDir->Path() + multitest::kLocalFile;
        CMarkupSTL xml(CMarkupSTL::kReadOnly);
        if (!xml.Load(path) || !xml.FindElem("localdevice") || !xml.IntoElem()) {
            result.strProblem += "the local device file does not parse; ";
        } else {
            std::set<std::string> ids;
            int current = 0;
            while (xml.FindElem("item")) {
                ids.insert(xml.GetAttrib("id") + ":" + xml.GetAttrib("port"));
                current += xml.GetData() == "1";
            }
            if (ids != std::set<std::string>{"A1010:3", "K7070:5"} || current > 1)
                result.strProblem += "the local device file lost items: " + m_pDir->ReadFile(multitest::kLocalFile);
        }
        std::error_code error;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::u8path(m_pDir->Path() + "userdata"), error))
            if (entry.path().filename() != "localdeviceinfo.xml")
                result.strProblem += "left in userdata: " + entry.path().filename().u8string() + "; ";
        if (m_pFake->releases.load() > 1)
            result.strProblem += "the detection object was released twice; ";
    }

    void Finish(RunResult& result)
    {
        testsupport::SetFakeDetectDev(nullptr);
        m_pHost.reset();
        m_pDir.reset();
        m_pFake.reset();
        m_pSim.reset();
        // Everything of the emulated system given back once the emulator
        // (whose modems it lists) is gone too.
        ScopedAllocExempt exempt;
        if (!testsupport::WaitAllReleased())
            result.strProblem += "emulated system still held: " + testsupport::DescribeCounters() + "; ";
        if (!WaitFor([this] { return platform::LiveHandleCountForTest() <= m_nHandlesBefore; }))
            result.strProblem +=
                "handles left: " + std::to_string(platform::LiveHandleCountForTest() - m_nHandlesBefore) + "; ";
        emuos::Clear();
        platform::ResetOsVersionForTest();
        ResetDeviceArrivalStateForTest();
    }

    const bool m_bWwan;
    std::unique_ptr<emudev::CEmuDetectDev> m_pSim;
    std::unique_ptr<EmuBackedDetectDev> m_pFake;
    std::unique_ptr<testsupport::FakeInstallDir> m_pDir;
    std::unique_ptr<testsupport::DeviceMgrHost> m_pHost;
    multitest::MultiSubscriber m_subscriber;
    std::string m_strRemembered;
    size_t m_nHandlesBefore = 0;
};

struct SweepCase {
    const char* name;
    bool bWwan;
    int iShard;
};

void PrintTo(const SweepCase& c, std::ostream* os)
{
    *os << c.name << " shard " << c.iShard;
}

class AllocationSweep : public ::testing::TestWithParam<SweepCase> {
protected:
    platform::ScopedVirtualClock m_clock;
};

TEST_P(AllocationSweep, EveryAllocationMayFail)
{
    const SweepCase& c = GetParam();
    // The run without a failure first: the whole flow works.
    {
        SweepRun run(c.bWwan);
        const RunResult whole = run.Run(UINT64_MAX);
        ASSERT_EQ(whole.nFailed, 0u);
        ASSERT_FALSE(whole.bHung);
        ASSERT_TRUE(whole.bCompleted);
        ASSERT_EQ(whole.strProblem, "");
    }
    uint64_t runs = 0;
    for (uint64_t n = static_cast<uint64_t>(c.iShard) + 1;; n += kShards) {
        SweepRun run(c.bWwan);
        const RunResult r = run.Run(n);
        ++runs;
        ASSERT_FALSE(r.bHung) << "allocation " << n << ": a wait did not end";
        ASSERT_FALSE(r.bOtherException) << "allocation " << n << ": an exception other than std::bad_alloc";
        ASSERT_EQ(r.strProblem, "") << "allocation " << n;
        if (r.nFailed == 0)
            break; // the run made fewer than n allocations: every one has been tried
    }
    EXPECT_GT(runs, 1u);
}

std::string CaseName(const ::testing::TestParamInfo<SweepCase>& info)
{
    return std::string(info.param.name) + "Shard" + std::to_string(info.param.iShard);
}

INSTANTIATE_TEST_SUITE_P(Paths, AllocationSweep,
                         ::testing::Values(SweepCase{"At", false, 0}, SweepCase{"At", false, 1},
                                           SweepCase{"At", false, 2}, SweepCase{"At", false, 3},
                                           SweepCase{"MobileBroadband", true, 0}, SweepCase{"MobileBroadband", true, 1},
                                           SweepCase{"MobileBroadband", true, 2},
                                           SweepCase{"MobileBroadband", true, 3}),
                         CaseName);

} // namespace
