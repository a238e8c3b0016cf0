#include "MbnDoubleFixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "Platform/Handle.h"
#include "PlatformTestHooks.h"

namespace wintest {
namespace {

std::wstring Widen(const char* text)
{
    std::wstring result;
    for (; *text; ++text)
        result += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return result;
}

// The interface manager's and the connection manager's classes, written
// from their published values.
const CLSID kInterfaceManagerClass = {0xBDFEE05B, 0x4418, 0x11DD, {0x90, 0xED, 0x00, 0x1C, 0x25, 0x7C, 0xCF, 0xF1}};
const CLSID kConnectionManagerClass = {0xBDFEE05C, 0x4418, 0x11DD, {0x90, 0xED, 0x00, 0x1C, 0x25, 0x7C, 0xCF, 0xF1}};

// Ends the service's delivery thread before the process exits (a thread
// still running in a module at exit would hang the process).
class ServiceShutdown : public ::testing::Environment {
public:
    void TearDown() override { MbnDoubleModule::Get().Shutdown(); }
};
const auto* const g_pShutdown = ::testing::AddGlobalTestEnvironment(new ServiceShutdown());

} // namespace

MbnDoubleModule& MbnDoubleModule::Get()
{
    static MbnDoubleModule* module = new MbnDoubleModule(); // the module stays loaded for the process
    return *module;
}

MbnDoubleModule::MbnDoubleModule()
{
    // Wine takes the build's Unix path as a path of its Z: drive.
    std::wstring path = L"Z:" + Widen(DMP_MBN_DOUBLE_DLL);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    m_strPath = path;
    m_hModule = ::LoadLibraryW(m_strPath.c_str());
    if (!m_hModule)
        ADD_FAILURE() << "cannot load the service double: " << ::GetLastError();
}

DebugCapture::DebugCapture()
{
    platform::SetDebugOutputSink([this](const std::wstring& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lstTexts.push_back(text);
    });
}

DebugCapture::~DebugCapture()
{
    platform::SetDebugOutputSink(nullptr);
}

bool DebugCapture::Contains(const std::wstring& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::find(m_lstTexts.begin(), m_lstTexts.end(), text) != m_lstTexts.end();
}

void MbnDoubleTest::SetUp()
{
    ASSERT_NE(Service().Handle(), nullptr);
    Service().Reset();
    m_nKeysBefore = OpenFixtureKeys();
    m_pInterfaceManagerClass = std::make_unique<ScopedInprocServer>(kInterfaceManagerClass, Service().Path());
    m_pConnectionManagerClass = std::make_unique<ScopedInprocServer>(kConnectionManagerClass, Service().Path());
    SetModuleHost(&m_host);
    m_nLayerHandlesBefore = platform::LiveHandleCountForTest();
}

void MbnDoubleTest::TearDown()
{
    SetModuleHost(nullptr);
    Service().Drain();
    const MbnDoubleCounters counters = Service().Counters();
    EXPECT_EQ(counters.liveObjects, 0) << "objects of the service still referenced";
    EXPECT_EQ(counters.advisedSinks, 0) << "sinks still advised";
    EXPECT_EQ(counters.bstrsFreed, counters.bstrsHandedOut) << "id strings not freed";
    EXPECT_EQ(counters.bstrsUntracked, 0) << "id strings the allocator watch did not see";
    EXPECT_EQ(counters.advises, counters.unadvises);
    // Events and threads of the platform layer: a worker closes its last
    // ones right after it signalled its end, so wait (bounded) for them. The
    // system's own count is no measure here: Wine's COM keeps handles of its
    // apartments beyond their last user.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (platform::LiveHandleCountForTest() > m_nLayerHandlesBefore && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(platform::LiveHandleCountForTest(), m_nLayerHandlesBefore) << "events or threads left open";
    m_lstDevices.clear();
    m_pConnectionManagerClass.reset();
    m_pInterfaceManagerClass.reset();
    EXPECT_EQ(OpenFixtureKeys(), m_nKeysBefore);
    Service().Reset();
}

std::wstring MbnDoubleTest::AddModem(const std::wstring& adapterName, bool withInterface,
                                     const std::wstring& hardwareId)
{
    DeviceDesc desc;
    desc.classGuid = GUID_DEVCLASS_NET;
    desc.instanceId = hardwareId + L"\\7&" + UniqueSuffix() + L"&0&0002";
    desc.friendlyName = adapterName;
    desc.description = L"Acme Mobile Broadband Device";
    desc.hardwareIds = {hardwareId, L"USB\\VID_ACE1&PID_1010"};
    desc.netCfgInstanceId = GuidText(NewGuid());
    m_lstDevices.push_back(std::make_unique<ScopedDevice>(desc));
    EXPECT_TRUE(m_lstDevices.back()->Registered());
    if (withInterface)
        Service().AddInterface(desc.netCfgInstanceId);
    return desc.netCfgInstanceId;
}

std::wstring MbnDoubleTest::AddModemByDescription(const std::wstring& description)
{
    DeviceDesc desc;
    desc.classGuid = GUID_DEVCLASS_NET;
    desc.instanceId = L"USB\\VID_ACE1&PID_1010&MI_02\\7&" + UniqueSuffix() + L"&0&0002";
    desc.description = description;
    desc.hardwareIds = {L"USB\\VID_ACE1&PID_1010&MI_02"};
    desc.netCfgInstanceId = GuidText(NewGuid());
    m_lstDevices.push_back(std::make_unique<ScopedDevice>(desc));
    Service().AddInterface(desc.netCfgInstanceId);
    return desc.netCfgInstanceId;
}

} // namespace wintest
