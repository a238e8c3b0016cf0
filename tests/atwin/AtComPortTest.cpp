// The AT module's Windows side under Wine: COM ports mapped to the pty modem
// emulator, the SetupAPI port source, and the module finding a modem through
// both. What Wine cannot show is named where it is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AtModule.h"
#include "PortSource.h"
#include "PtyModemHelper.h"
#include "SerialPort.h"
#include "UsbPortDevice.h"
#include "WinePaths.h"

namespace {

// The event code whose data RecordingSink reads as a PRODUCT_LIST.
constexpr int kDeviceList = 20107;

// Why these tests cannot run here (empty when they can): the emulated modems
// are Linux ptys, which only Wine maps to COM ports.
std::string WhyNoWine()
{
    return emuatwine::DosDevicesFolder().empty()
               ? "the emulated modems are Linux ptys, which only Wine maps to COM ports"
               : std::string();
}

// A scenario written to a file of the test's own (its Unix path), removed at the end.
class CScenarioFile {
public:
    // The process id keeps test programs running side by side apart, and the counter keeps files
    // within one process apart: the second file of process 120 ends in dmp-atwin-120-2.json. The
    // path is kept in Unix form because the helper that reads it is a Unix program.
    explicit CScenarioFile(const std::string& json)
    {
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH, temp);
        static int s_nFile = 0;
        m_strPath = emuatwine::UnixPath(temp) + "/dmp-atwin-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(++s_nFile) + ".json";
        emuatwine::WriteUnixFile(m_strPath, json);
    }
    // The Windows call needs the Windows form of the stored Unix path.
    ~CScenarioFile() { ::DeleteFileW(emuatwine::DosPath(m_strPath).c_str()); }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// One modem that is plugged at once, pulled out when told (after 60 s otherwise).
std::string OneModem(const std::string& habits)
{
    // The habits are a ready JSON object, put in as they stand; when empty, the whole atHabits key
    // is left out, so the text stays valid JSON.
    return R"({"name":"atwin","atModem":true,"modems":[{"deviceId":"ACME-K300","port":5)" +
           (habits.empty() ? std::string() : ",\"atHabits\":" + habits) +
           R"(}],"timeline":[{"after":0,"plug":5},{"after":60000,"unplug":5}],"script":["quit"]})";
}

// Reads until the text has come or the limit has passed.
bool ReadUntil(atdev::CSerialPort& port, const std::string& text, int limitMs, std::string& got)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (got.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // A Timeout only ends one slice of 100 ms, after which the limit is looked at again; just
        // Gone gives up early. The whole wait can therefore run over limitMs by about one slice.
        if (port.Read(got, 100) == atdev::PortIo::Gone)
            return false;
    }
    return true;
}

// Each test calls Serve with a first number of its own (30, 40, 50, 60, 90), so that a port of one
// test is not mistaken for one of another.
class AtComPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the bodies may count on Wine being
        // there.
        const std::string why = WhyNoWine();
        if (!why.empty())
            GTEST_SKIP() << why;
    }
    // The modem's port, COM(first + 5).
    std::string Serve(int firstCom, const std::string& habits = std::string())
    {
        // ASSERT macros need a function that returns void, so a failed start is recorded with
        // ADD_FAILURE and an empty path is returned. Open reads that path as Missing, which stops
        // a caller that asserts on Open.
        std::string error;
        m_pScenario = std::make_unique<CScenarioFile>(OneModem(habits));
        if (!m_modems.Start(DMP_ATWIN_PTY_HELPER, m_pScenario->Path(), firstCom, error)) {
            ADD_FAILURE() << error;
            return std::string();
        }
        // The port can be opened only once the modem is plugged, so the path is handed out after
        // the helper has reported it.
        const std::string plugged = m_modems.WaitLine("plug ", 10000);
        EXPECT_FALSE(plugged.empty());
        return "\\\\.\\COM" + std::to_string(firstCom + 5);
    }

    std::unique_ptr<CScenarioFile> m_pScenario;
    emuatwine::CPtyModemHelper m_modems; // after the file: ends before it goes
};

TEST_F(AtComPort, AnswersAtThroughTheComPort)
{
    const std::string path = Serve(30);
    atdev::CSerialPort port;
    ASSERT_EQ(port.Open(path), atdev::PortOpen::Ok);
    ASSERT_EQ(port.Write("AT\r", 1000), atdev::PortIo::Ok);
    std::string got;
    EXPECT_TRUE(ReadUntil(port, "OK\r\n", 5000, got)) << got;
    // The port name is taken in any spelling Windows gives it.
    atdev::CSerialPort plain;
    // The first port must let go before the second opens, or the result would be Busy whatever the
    // spelling.
    port.Close();
    EXPECT_EQ(plain.Open("com35"), atdev::PortOpen::Ok);
}

TEST_F(AtComPort, IdleReadEndsAtItsLimit)
{
    const std::string path = Serve(40);
    atdev::CSerialPort port;
    ASSERT_EQ(port.Open(path), atdev::PortOpen::Ok);
    std::string got;
    // The modem has been sent nothing and stays silent, so the read must report the limit itself,
    // not Ok with no bytes.
    EXPECT_EQ(port.Read(got, 300), atdev::PortIo::Timeout);
    EXPECT_EQ(got, "");
}

TEST_F(AtComPort, SecondOpenInThisProcessIsBusy)
{
    const std::string path = Serve(50);
    atdev::CSerialPort first;
    atdev::CSerialPort second;
    ASSERT_EQ(first.Open(path), atdev::PortOpen::Ok);
    EXPECT_EQ(second.Open(path), atdev::PortOpen::Busy);
    // The same port in another spelling: the hold has to go by the port and not by the text passed
    // to Open.
    EXPECT_EQ(second.Open("\\\\.\\com55"), atdev::PortOpen::Busy);
    first.Close();
    EXPECT_EQ(second.Open(path), atdev::PortOpen::Ok);
}

TEST_F(AtComPort, MissingAndMalformedPorts)
{
    struct Case {
        const char* path;
        atdev::PortOpen expected;
    };
    // A port that does not exist, an empty name and a name with a byte outside ASCII all count as
    // Missing, so a caller has one result to handle for each of them.
    const Case cases[] = {
        {"\\\\.\\COM199", atdev::PortOpen::Missing}, // no link in dosdevices
        {"COM198", atdev::PortOpen::Missing},
        {"", atdev::PortOpen::Missing},
        {"\\\\.\\COM\xE9", atdev::PortOpen::Missing},
    };
    for (const Case& c : cases) {
        atdev::CSerialPort port;
        EXPECT_EQ(port.Open(c.path), c.expected) << c.path;
        EXPECT_FALSE(port.IsOpen());
        std::string got;
        // A port that never opened answers Gone and not Timeout, so a caller's read loop ends
        // instead of trying again.
        EXPECT_EQ(port.Read(got, 10), atdev::PortIo::Gone);
        EXPECT_EQ(port.Write("AT\r", 10), atdev::PortIo::Gone);
    }
}

TEST_F(AtComPort, PulledModemReadsAsGone)
{
    // The modem goes after its first command (its habit), as a modem pulled out does.
    const std::string path = Serve(60, R"({"vanishAfterCommands":1})");
    atdev::CSerialPort port;
    ASSERT_EQ(port.Open(path), atdev::PortOpen::Ok);
    ASSERT_EQ(port.Write("AT\r", 1000), atdev::PortIo::Ok);
    std::string got;
    atdev::PortIo io = atdev::PortIo::Ok;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The answer to AT may still arrive first, so both Ok and Timeout keep the loop going. The 10
    // seconds bound it in case the port never reports the loss.
    while (io != atdev::PortIo::Gone && std::chrono::steady_clock::now() < end)
        io = port.Read(got, 200);
    EXPECT_EQ(io, atdev::PortIo::Gone);
}

TEST_F(AtComPort, OtherProcessIsRefusedBySharingMode)
{
    GTEST_SKIP() << "Wine opens a COM port a second time with share mode 0 (Windows refuses it with "
                    "ERROR_ACCESS_DENIED, which Open reads as Busy); within one process the port's lock "
                    "object keeps the second open out (SecondOpenInThisProcessIsBusy)";
}

TEST_F(AtComPort, UsbRemovalFailsPendingRead)
{
    GTEST_SKIP() << "Wine cannot remove a USB serial device under an open port: a pty whose other end "
                    "closes fails the read with ERROR_BROKEN_PIPE (PulledModemReadsAsGone), where Windows' "
                    "USB serial drivers fail it with their own codes, all read as Gone";
}

// ---- SetupAPI port source

class SetupApiPorts : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = WhyNoWine();
        if (!why.empty())
            GTEST_SKIP() << why;
    }
};

TEST_F(SetupApiPorts, ListsUsbFunctionsWithTheirPortAndDevice)
{
    // The instance parts of these devices contain A7E, the mark by which the test picks its own
    // entries out of whatever else the system lists.
    emuatwine::CUsbPortDevice modem0(L"USB\\VID_1234&PID_5678&MI_00\\7&A7E1&0&0000", L"COM71");
    emuatwine::CUsbPortDevice modem2(L"USB\\VID_1234&PID_5678&MI_02\\7&A7E1&0&0002", L"com72");
    emuatwine::CUsbPortDevice single(L"USB\\VID_1234&PID_0001\\A7E2", L"COM73");
    emuatwine::CUsbPortDevice board(L"ACPI\\PNP0501\\A7E3", L"COM74");      // not USB
    emuatwine::CUsbPortDevice noName(L"USB\\VID_1234&PID_0002\\A7E4", L""); // no PortName
    emuatwine::CUsbPortDevice badName(L"USB\\VID_1234&PID_0003\\A7E5", L"LPT1");
    emuatwine::CUsbPortDevice modem(L"USB\\VID_1234&PID_5678&MI_03\\7&A7E1&0&0003", L"COM75",
                                    emuatwine::CUsbPortDevice::Kind::Modem); // attached to COM75
    // It names the port that modem0 already has. The entry kept for COM71 must be modem0's, with
    // the path and interface of the USB function.
    emuatwine::CUsbPortDevice modemOfPort(L"USB\\VID_1234&PID_0004\\A7E6", L"COM71",
                                          emuatwine::CUsbPortDevice::Kind::Modem); // COM71 is listed once
    for (const emuatwine::CUsbPortDevice* device :
         {&modem0, &modem2, &single, &board, &noName, &badName, &modem, &modemOfPort})
        ASSERT_TRUE(device->IsMade()) << device->Why();
    const std::unique_ptr<atdev::IPortSource> source = atdev::CreateSetupApiPortSource();
    std::vector<atdev::PortCandidate> ours;
    // Of the eight devices four remain: board is not on USB, noName and badName have no usable COM
    // name, and modemOfPort repeats COM71.
    for (const atdev::PortCandidate& c : source->List()) {
        if (c.strUsbPath.find("A7E") != std::string::npos)
            ours.push_back(c);
    }
    struct Expected {
        const char* device;
        const char* usbPath;
        int interfaceNumber;
    };
    const Expected expected[] = {
        {"\\\\.\\COM71", "USB\\VID_1234&PID_5678\\7&A7E1&0", 0},
        {"\\\\.\\COM72", "USB\\VID_1234&PID_5678\\7&A7E1&0", 2},
        {"\\\\.\\COM73", "USB\\VID_1234&PID_0001\\A7E2", 0},
        {"\\\\.\\COM75", "USB\\VID_1234&PID_5678\\7&A7E1&0", 3},
    };
    // This has to be an ASSERT: the loop indexes expected by the size of ours, and a fifth entry
    // would read past the array. Entries are compared in order.
    ASSERT_EQ(ours.size(), 4u);
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].strDevice, expected[i].device);
        EXPECT_EQ(ours[i].strUsbPath, expected[i].usbPath);
        EXPECT_EQ(ours[i].nInterface, expected[i].interfaceNumber);
    }
}

TEST_F(SetupApiPorts, ArrivalAndRemovalAreChanges)
{
    const std::unique_ptr<atdev::IPortSource> source = atdev::CreateSetupApiPortSource();
    // Listing first lets the source take in what is already there; the zero wait then shows that
    // nothing is reported without a change.
    source->List();
    EXPECT_FALSE(source->WaitChange(0));
    {
        emuatwine::CUsbPortDevice modem(L"USB\\VID_1234&PID_5678&MI_01\\7&B7E1&0&0001", L"COM81");
        ASSERT_TRUE(modem.IsMade()) << modem.Why();
        // One arrival is reported once: this wait uses the change up, and the next one finds
        // nothing.
        EXPECT_TRUE(source->WaitChange(2000));
        EXPECT_FALSE(source->WaitChange(0));
    }
    // The device went away at the end of the block, and that must wake the source as an arrival
    // does.
    EXPECT_TRUE(source->WaitChange(2000));
}

// ---- The module over SetupAPI and a COM port

class RecordingSink : public IDeviceEvent {
public:
    bool OnDeviceEvent(int code, void* data) override
    {
        // Events may come on a thread of the module while the test waits in WaitForList, so both
        // take the lock before they touch the list.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (code == kDeviceList && data) {
            const PRODUCT_LIST* list = static_cast<const PRODUCT_LIST*>(data);
            // The entries are copied out, so the test does not depend on the caller's array after
            // this call returns.
            m_lstLast.assign(list->pProducts, list->pProducts + list->iCount);
            m_changed.notify_all();
        }
        return true;
    }
    // Waits for a device list with count entries (the test's own time-out ends a hang).
    std::vector<PRODUCT_INFO> WaitForList(size_t count)
    {
        // A new sink holds an empty list, so a wait for 0 returns at once unless a list with
        // entries came before. After 60 seconds the last list is returned whatever its size, so
        // callers check the size themselves.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_lstLast.size() == count; });
        return m_lstLast;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<PRODUCT_INFO> m_lstLast;
};

TEST_F(AtComPort, ModuleFindsTheModemThroughSetupApi)
{
    const std::string path = Serve(90);
    // COM95 is the port that Serve(90) maps, 90 + 5; this entry is what leads the module to it.
    emuatwine::CUsbPortDevice device(L"USB\\VID_1234&PID_5678&MI_00\\7&C7E1&0&0000", L"COM95");
    ASSERT_TRUE(device.IsMade()) << device.Why();
    RecordingSink sink;
    atdev::AtDetectOptions options;
    options.nDebounceMs = 50;
    // Only the exact device path, without the function's &0000, yields 7. A source that passed on
    // another form would give 900 and fail the iPort check.
    options.fnPortNumber = [](const std::string& usbPath) {
        return usbPath == "USB\\VID_1234&PID_5678\\7&C7E1&0" ? 7 : 900;
    };
    atdev::AtDetectDevPtr module = atdev::CreateAtDetectDev(atdev::CreateSetupApiPortSource(), options, nullptr);
    ASSERT_TRUE(module);
    // The sink is declared before the module and so is destroyed after it, which keeps the pointer
    // valid for the module's whole life.
    module->SetEventSink(&sink);
    const std::vector<PRODUCT_INFO> list = sink.WaitForList(1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].iPort, 7);
    EXPECT_EQ(module->ActivateDevice(&list[0]), 1);
    // The port is held while in use.
    atdev::CSerialPort other;
    EXPECT_EQ(other.Open(path), atdev::PortOpen::Busy);
    // Only the SetupAPI entry goes here; the scenario keeps the emulated modem plugged for 60
    // seconds. The empty list thus has to come from the port source noticing the removal.
    device.Remove();
    EXPECT_TRUE(sink.WaitForList(0).empty());
    module->Release(); // stops it; the owner destroys it
}

} // namespace
