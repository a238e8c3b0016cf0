// With the real Win32 backend the simulated detection module puts its
// modems into the device database of Windows (here Wine's), where the
// plug-in's lookups find them: the command port among the Ports devices, the
// USB adapter of the same physical device among the Net devices, its driver
// key with NetCfgInstanceId, the USB enumeration entry whose driver key holds
// the control file. It removes them when it stops, and at start what a run
// that is gone left behind, but not what a running one holds.
#ifdef DMP_E2E_WIN32_BACKEND
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "DetectDevExports.h"
#include "E2eDeviceDb.h"
#include "E2eInstall.h"
#include "E2eProcess.h"
#include "Platform/Module.h"
#include "Platform/TextConv.h"
#include "ScenarioLoader.h"
#include "UsbRegistry.h"

using namespace e2e;

namespace {

const std::wstring kEnum = L"SYSTEM\\CurrentControlSet\\Enum\\";
const std::wstring kClass = L"SYSTEM\\CurrentControlSet\\Control\\Class\\";

// Holds the module's event thread inside each device list until the test
// has looked, so that what the test sees is the state of that list.
class CHoldingSink : public IDeviceEvent {
public:
    bool OnDeviceEvent(int code, void* data) override
    {
        if (code != 20107 || !data)
            return true;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_lstCounts.push_back(static_cast<PRODUCT_LIST*>(data)->iCount);
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_nReleased >= m_lstCounts.size(); });
        return true;
    }
    // Waits (at most 20 s) for the n-th list (from 1); its device count, -1 when none came.
    int WaitList(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_lstCounts.size() >= n; }))
            return -1;
        return m_lstCounts[n - 1];
    }
    void ReleaseList()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nReleased;
        m_changed.notify_all();
    }
    void ReleaseAll()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nReleased = static_cast<size_t>(-1);
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_lstCounts;
    size_t m_nReleased = 0;
};

// The text between the last backslash and the last '&' of an instance id:
// the key of the physical device, as the plug-in computes it.
std::wstring PhysicalKey(const std::wstring& instanceId)
{
    const size_t slash = instanceId.find_last_of(L'\\');
    const size_t amp = instanceId.find_last_of(L'&');
    if (slash == std::wstring::npos || amp == std::wstring::npos || amp <= slash + 1)
        return std::wstring();
    return instanceId.substr(slash + 1, amp - slash - 1);
}

const DbDevice* FindByName(const std::vector<DbDevice>& devices, const std::string& name)
{
    for (const DbDevice& device : devices) {
        if (device.strFriendlyName == platform::Utf8ToWide(name))
            return &device;
    }
    return nullptr;
}

std::vector<DbDevice> Marked(bool net, const std::wstring& tag)
{
    std::vector<DbDevice> out;
    for (const DbDevice& device : ListDevices(net)) {
        for (const std::wstring& id : device.lstHardwareIds) {
            if (id == L"DMPSIM\\OWNER_" + tag)
                out.push_back(device);
        }
    }
    return out;
}

class DeviceDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!RunningUnderWine())
            GTEST_SKIP() << "the simulator writes the device database of Windows itself only under Wine (or when "
                            "DMP_SIM_DEVICE_DATABASE=1 asks for it)";
    }

    void TearDown() override
    {
        // Whatever failed, the module's thread is let go before the sink goes.
        m_sink.ReleaseAll();
        Stop();
    }

    void Stop()
    {
        if (m_pDetect)
            m_pDetect->Release();
        m_pDetect = nullptr;
    }

    // Loads the installation's detection module with the scenario and
    // starts its timeline.
    IDetectDev* Start(const std::string& scenarioText)
    {
        m_install.Write("db.json", scenarioText);
        const std::string path = m_install.Dir() + "db.json";
        const emuscenario::LoadResult loaded = emuscenario::LoadScenarioFile(path);
        EXPECT_TRUE(loaded.bOk) << loaded.strError;
        m_scenario = loaded.scenario;
        // The build's module (beside its runtime DLLs): a module this
        // process loaded cannot be deleted with the installation.
        if (!m_module && !m_module.Load(platform::Utf8ToWide(DMP_E2E_DETECTDEV)))
            return nullptr;
        auto configure = reinterpret_cast<DetectDevEmuConfigureFn>(m_module.GetSymbol(DETECTDEV_EMU_CONFIGURE));
        auto instance = reinterpret_cast<IDetectDev* (*)()>(m_module.GetSymbol("DetectDevInstance"));
        auto start = reinterpret_cast<DetectDevEmuStartFn>(m_module.GetSymbol(DETECTDEV_EMU_START));
        char error[512] = {0};
        if (!configure || !instance || !start || configure(path.c_str(), error, sizeof(error)) != 0)
            return nullptr;
        m_pDetect = instance();
        if (!m_pDetect)
            return nullptr;
        m_pDetect->SetEventSink(&m_sink);
        start();
        return m_pDetect;
    }

    CInstall m_install;
    platform::ModuleHandle m_module;
    emuscenario::Scenario m_scenario;
    CHoldingSink m_sink;
    IDetectDev* m_pDetect = nullptr;
};

} // namespace

TEST_F(DeviceDatabase, ModemsAreWhereThePluginsLookupsFindThemAndGoAway)
{
    IDetectDev* detect =
        Start(R"json({"modems": [{"deviceId": "A1010", "port": 5, "commandPort": "Acme A1010 AT Port (COM5)",
                              "adapter": "Acme A1010 Adapter #5"},
                             {"deviceId": "A3030", "port": 7}],
                  "timeline": [{"plug": [5, 7]}, {"unplug": 7}]})json");
    ASSERT_NE(detect, nullptr);
    const std::wstring tag = OwnOwnerTag();

    // Both modems plugged.
    ASSERT_EQ(m_sink.WaitList(1), 2);
    std::vector<std::wstring> made;
    {
        const std::vector<DbDevice> ports = Marked(false, tag);
        const std::vector<DbDevice> nets = Marked(true, tag);
        EXPECT_EQ(ports.size(), 2u);
        EXPECT_EQ(nets.size(), 2u);
        for (const emuscenario::ModemConfig& modem : m_scenario.lstModems) {
            SCOPED_TRACE("port " + std::to_string(modem.iPort));
            const DbDevice* port = FindByName(ports, modem.strCommandPort);
            const DbDevice* net = FindByName(nets, modem.strAdapterName);
            ASSERT_NE(port, nullptr);
            ASSERT_NE(net, nullptr);
            made.push_back(port->strInstanceId);
            made.push_back(net->strInstanceId);
            EXPECT_TRUE(port->bPresent);
            EXPECT_TRUE(net->bPresent);
            // One physical device: the adapter is found from the port.
            EXPECT_FALSE(PhysicalKey(port->strInstanceId).empty());
            EXPECT_EQ(PhysicalKey(port->strInstanceId), PhysicalKey(net->strInstanceId));
            ASSERT_FALSE(net->lstHardwareIds.empty());
            EXPECT_NE(net->lstHardwareIds[0].find(L"USB"), std::wstring::npos);
            EXPECT_EQ(net->strNetCfgId.size(), 38u) << platform::WideToUtf8(net->strNetCfgId);
            EXPECT_EQ(net->strNetCfgId.front(), L'{');
            // The enumeration entry leads to the driver key with the control file.
            EXPECT_EQ(ReadMachineText(kEnum + net->strInstanceId, L"FriendlyName"),
                      platform::Utf8ToWide(modem.strAdapterName));
            EXPECT_EQ(ReadMachineText(kEnum + net->strInstanceId, L"Driver"), net->strDriver);
            wchar_t control[256] = {0};
            EXPECT_EQ(FindControlFileName(platform::Utf8ToWide(modem.strAdapterName).c_str(), control, 256), 1);
            wchar_t expected[48];
            swprintf(expected, 48, L"SIMWWAN_%X_%04X", CurrentProcessId(), static_cast<unsigned>(modem.iPort));
            EXPECT_EQ(std::wstring(control), expected);
        }
        EXPECT_NE(Marked(true, tag)[0].strNetCfgId, Marked(true, tag)[1].strNetCfgId);
    }
    m_sink.ReleaseList();

    // Port 7 unplugged: its devices are gone, port 5's stay.
    ASSERT_EQ(m_sink.WaitList(2), 1);
    EXPECT_EQ(Marked(false, tag).size(), 1u);
    EXPECT_EQ(Marked(true, tag).size(), 1u);
    EXPECT_NE(FindByName(Marked(false, tag), "Acme A1010 AT Port (COM5)"), nullptr);
    m_sink.ReleaseList();

    // Stopped: nothing of the run is left, nor the keys the system made.
    std::vector<std::wstring> drivers;
    for (bool net : {false, true}) {
        for (const DbDevice& device : Marked(net, tag))
            drivers.push_back(device.strDriver);
    }
    Stop();
    EXPECT_TRUE(Marked(false, tag).empty());
    EXPECT_TRUE(Marked(true, tag).empty());
    for (const std::wstring& id : made)
        EXPECT_FALSE(MachineKeyExists(kEnum + id)) << platform::WideToUtf8(id);
    for (const std::wstring& driver : drivers)
        EXPECT_FALSE(MachineKeyExists(kClass + driver)) << platform::WideToUtf8(driver);
}

// A WWAN modem also gets its control device, answering the driver kind
// query with "WWAN" and its zero, and its interface in the service double,
// whose classes the module registers; an AT modem gets neither.
TEST_F(DeviceDatabase, WwanModemsControlDeviceAndServiceComeAndGo)
{
    IDetectDev* detect = Start(R"json({"modems": [{"deviceId": "W9090", "port": 9, "wwan": true},
                                               {"deviceId": "A1010", "port": 5}],
                                  "timeline": [{"plug": [9, 5]}, {"unplug": 9}]})json");
    ASSERT_NE(detect, nullptr);
    const std::wstring tag = OwnOwnerTag();
    wchar_t wwanControl[48], atControl[48];
    swprintf(wwanControl, 48, L"SIMWWAN_%X_0009", CurrentProcessId());
    swprintf(atControl, 48, L"SIMWWAN_%X_0005", CurrentProcessId());

    ASSERT_EQ(m_sink.WaitList(1), 2);
    EXPECT_EQ(ControlServicesOf(tag), std::vector<std::wstring>{L"DmpEmuWwan_" + tag + L"_0009"});
    std::string answer;
    EXPECT_TRUE(AskControlDevice(wwanControl, answer));
    EXPECT_EQ(answer, std::string("WWAN\0", 5));
    EXPECT_FALSE(AskControlDevice(atControl, answer));
    EXPECT_EQ(MbnClassOwner(), tag);
    const std::wstring server = MbnClassServer();
    EXPECT_EQ(server.substr(server.size() - 20), L"MbnServiceDouble.dll") << platform::WideToUtf8(server);
    m_sink.ReleaseList();

    // Unplugged: its control device goes; the classes stay for the run.
    ASSERT_EQ(m_sink.WaitList(2), 1);
    EXPECT_TRUE(ControlServicesOf(tag).empty());
    EXPECT_FALSE(AskControlDevice(wwanControl, answer));
    m_sink.ReleaseList();

    Stop();
    EXPECT_TRUE(MbnClassOwner().empty());
    EXPECT_TRUE(MbnClassServer().empty());
}

// Control devices and class registrations are a WWAN modem's; the stopped
// run's stop removes them, so a killed run's are left as these.
TEST_F(DeviceDatabase, AtStartAGoneRunsControlDevicesAndClassesAreRemoved)
{
    CParkedProcess running(m_install.Dir() + kHostFile);
    ASSERT_TRUE(running.Started());
    const std::wstring liveService = L"DmpEmuWwan_" + running.OwnerTag() + L"_0009";
    const std::wstring goneService = L"DmpEmuWwan_FFFFFFF0_0000000000000001_0009";
    ASSERT_TRUE(AddStoppedControlService(liveService));
    ASSERT_TRUE(AddStoppedControlService(goneService));
    MarkMbnClass(L"FFFFFFF0_0000000000000001", L"C:\\gone\\MbnServiceDouble.dll");

    IDetectDev* detect = Start(R"({"modems": [{"deviceId": "A1010", "port": 5}], "timeline": []})");
    ASSERT_NE(detect, nullptr);
    EXPECT_TRUE(ControlServicesOf(L"FFFFFFF0_").empty());
    EXPECT_EQ(ControlServicesOf(running.OwnerTag()).size(), 1u);
    EXPECT_TRUE(MbnClassOwner().empty());
    EXPECT_TRUE(MbnClassServer().empty());
    Stop();

    // A class registration without the mark (a test's, the real service's) stays.
    MarkMbnClass(L"", L"C:\\real\\mbnapi.dll");
    detect = Start(R"({"modems": [{"deviceId": "A1010", "port": 5}], "timeline": []})");
    ASSERT_NE(detect, nullptr);
    EXPECT_EQ(MbnClassServer(), L"C:\\real\\mbnapi.dll");
    Stop();
    RemoveMbnClass();
    RemoveControlServiceNamed(liveService);
}

TEST_F(DeviceDatabase, AtStartWhatAGoneRunLeftIsRemovedAndARunningOnesIsKept)
{
    CParkedProcess running(m_install.Dir() + kHostFile);
    ASSERT_TRUE(running.Started());
    const std::wstring liveTag = running.OwnerTag();
    const std::wstring goneTag = L"FFFFFFF0_0000000000000001"; // no process has that id
    const std::wstring liveId = L"USB\\VID_ACE5&PID_0063&MI_00\\7&LIVE&63&0000";
    const std::wstring goneId = L"USB\\VID_ACE5&PID_0063&MI_00\\7&GONE&63&0000";
    ASSERT_TRUE(AddPortsDevice(liveId, {L"USB\\VID_ACE5&PID_0063&MI_00", L"DMPSIM\\OWNER_" + liveTag}));
    ASSERT_TRUE(AddPortsDevice(goneId, {L"USB\\VID_ACE5&PID_0063&MI_00", L"DMPSIM\\OWNER_" + goneTag}));

    IDetectDev* detect = Start(R"({"modems": [{"deviceId": "A1010", "port": 5}], "timeline": []})");
    ASSERT_NE(detect, nullptr);
    EXPECT_TRUE(Marked(false, goneTag).empty());
    EXPECT_EQ(Marked(false, liveTag).size(), 1u);
    Stop();

    // Once that process is gone, the next start removes its device too.
    running.End();
    detect = Start(R"({"modems": [{"deviceId": "A1010", "port": 5}], "timeline": []})");
    ASSERT_NE(detect, nullptr);
    EXPECT_TRUE(Marked(false, liveTag).empty());
    Stop();
    RemoveDeviceById(liveId, false);
    RemoveDeviceById(goneId, false);
}
#endif
