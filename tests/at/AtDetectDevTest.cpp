// Discovery through the directory seam (links to emulated modems' ports, laid
// out as udev's by-path links), probing, the device lists, activation and
// release of the AT detection module.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "AtDetectDev.h"
#include "AtModem.h"
#include "AtModemFixture.h"
#include "ChangeDebounce.h"
#include "PortSource.h"
#include "SerialPort.h"
#include "SteppedClock.h"

namespace fs = std::filesystem;

namespace {

// The event code decides what the data pointer is: a PRODUCT_LIST for this one and an int for the
// SIM state. The sink reads no data for a removal.
constexpr int kDeviceList = 20107;
constexpr int kDeviceRemoved = 20102;

constexpr int kSimState = 20507;

// A limit no answering emulated modem misses, however loaded the machine.
constexpr int kAnswerMs = 10000;
// The limit where a port never answers: what a test with one waits out.
constexpr int kSilentMs = 300;

// Holds copies, so an event can be examined after the call that raised it has returned.
struct Event {
    int code;
    std::vector<PRODUCT_INFO> list;
    int state = -1; // of a SIM state event
};

// Stores the events in the order raised. They can come from the module's thread while the test
// reads, so the list is guarded by a mutex and handed out as a copy.
class RecordingSink : public IDeviceEvent {
public:
    bool OnDeviceEvent(int code, void* data) override
    {
        Event event{code, {}};
        if (code == kDeviceList && data) {
            const PRODUCT_LIST* list = static_cast<const PRODUCT_LIST*>(data);
            // Copies the products during the call, since the pointer is the caller's. A count of 0
            // leaves the list empty, which is how a test sees that no modem is left.
            event.list.assign(list->pProducts, list->pProducts + list->iCount);
        }
        if (code == kSimState && data)
            event.state = *static_cast<const int*>(data);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lstEvents.push_back(event);
        m_changed.notify_all();
        return true;
    }

    // Waits for the outcome, however long the machine takes (the test's own time-out ends a hang).
    std::vector<Event> WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked under the lock before sleeping, so events raised earlier count
        // too. On a time-out the list comes back short, and callers therefore check its size
        // before indexing.
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_lstEvents.size() >= count; });
        return m_lstEvents;
    }

    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lstEvents;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_lstEvents;
};

// Waits for a state, however long the machine takes (the limit ends a hang).
bool WaitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The modem has answered the probe's model question.
bool AnsweredModel(emuat::CAtModem& modem)
{
    const std::vector<std::string> commands = modem.Commands();
    return std::find(commands.begin(), commands.end(), "AT+CGMM") != commands.end() &&
           modem.AnswerCount() >= static_cast<int>(commands.size());
}

// Modems that differ in their id alone, so a test can tell which one was found.
emuscenario::ModemConfig Modem(const char* id)
{
    emuscenario::ModemConfig config = attest::AcmeModem();
    config.strDeviceId = id;
    return config;
}

class AtDetectDevTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the path, so tests running side by side don't see each
        // other's links. Leftovers of an aborted run are removed first.
        m_dir = fs::temp_directory_path() /
                ("dmp-at-ports-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    // The order matters: the module goes first, so that it no longer uses the ports or calls the
    // sink, then the modems, then the directory with their links. m_sink is declared after
    // m_pDetect and would otherwise be destroyed before it.
    void TearDown() override
    {
        m_pDetect.reset();
        m_lstModems.clear();
        fs::remove_all(m_dir);
    }

    // The returned reference stays valid when more modems are added, because the vector holds
    // pointers and growing it does not move the modems.
    emuat::CAtModem& AddModem(const emuscenario::ModemConfig& config, const std::string& linkName,
                              const emuat::AtFaults& faults = emuat::AtFaults())
    {
        m_lstModems.push_back(std::make_unique<emuat::CAtModem>(config, (m_dir / linkName).string()));
        // Set before the start, so that even the first probe meets the faults.
        m_lstModems.back()->SetFaults(faults);
        EXPECT_TRUE(m_lstModems.back()->Start());
        return *m_lstModems.back();
    }

    // The limits are generous for every modem that is meant to answer, so that
    // no outcome hangs on how fast the machine is; only a port that never
    // answers waits them out.
    void CreateDetect(int commandMs = kAnswerMs, int probeMs = kAnswerMs)
    {
        atdev::AtDetectOptions options;
        options.nCommandMs = commandMs;
        options.nProbeMs = probeMs;
        options.nDebounceMs = 0;
        m_pDetect = std::make_unique<atdev::CAtDetectDev>(atdev::CreateDirectoryPortSource(m_dir.string()), options);
    }

    // Fills in the port number alone, which is what the tests select a modem by; the other fields
    // stay zero.
    PRODUCT_INFO Product(int port)
    {
        PRODUCT_INFO info{};
        info.iPort = port;
        return info;
    }

    fs::path m_dir;
    std::vector<std::unique_ptr<emuat::CAtModem>> m_lstModems;
    std::unique_ptr<atdev::CAtDetectDev> m_pDetect;
    RecordingSink m_sink;
};

} // namespace

// The name is split at its last colon, since a PCI path has colons of its own:
// "pci-0000:00:14.0-usb-0:2:1.12" gives the path up to "0:2" and interface 12. An empty path,
// missing or non-digit interface numbers and one too large for an int are refused.
TEST(AtPortLinks, ParsesTheUsbPathAndInterfaceOfALinkName)
{
    const struct {
        const char* name;
        bool ok;
        const char* usb;
        int interface;
    } cases[] = {
        {"1-2:1.3", true, "1-2", 3},
        {"2-1.4.2:1.0", true, "2-1.4.2", 0},
        {"pci-0000:00:14.0-usb-0:2:1.12", true, "pci-0000:00:14.0-usb-0:2", 12},
        {"1-2", false, "", 0},
        {"1-2:1.", false, "", 0},
        {":1.0", false, "", 0},
        {"1-2:1.x", false, "", 0},
        {"1-2:1.99999999999", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string usb;
        int interface = -1;
        EXPECT_EQ(atdev::ParseLinkName(c.name, usb, interface), c.ok) << c.name;
        // The outputs are compared for accepted names alone; a refused name promises nothing about
        // them.
        if (c.ok) {
            EXPECT_EQ(usb, c.usb) << c.name;
            EXPECT_EQ(interface, c.interface) << c.name;
        }
    }
}

TEST_F(AtDetectDevTest, FindsTheCommandPortOfEachModemByProbing)
{
    emuat::AtFaults silent;
    silent.bSilent = true;
    emuat::CAtModem& diag = AddModem(Modem("ACME K300"), "1-2:1.0", silent); // a port that never answers
    emuat::CAtModem& k300Modem = AddModem(Modem("ACME K300"), "1-2:1.2");
    emuat::CAtModem& z9Modem = AddModem(Modem("ACME Z9"), "1-3:1.1");
    CreateDetect();
    m_pDetect->SetEventSink(&m_sink);
    // Once the answering ports have told their model, the silent one is pulled
    // out, which ends its probe at once: no limit is waited out, and none is
    // short enough for an answering port to miss.
    ASSERT_TRUE(
        WaitUntil([&] { return diag.CommandCount() > 0 && AnsweredModel(k300Modem) && AnsweredModel(z9Modem); }));
    EXPECT_EQ(diag.AnswerCount(), 0);
    diag.Vanish();
    const std::vector<Event> events = m_sink.WaitFor(1);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].code, kDeviceList);
    ASSERT_EQ(events[0].list.size(), 2u);
    // In the order of their ports.
    const bool k300First = std::string(events[0].list[0].szDeviceId) == "ACME K300";
    const PRODUCT_INFO& k300 = events[0].list[k300First ? 0 : 1];
    const PRODUCT_INFO& z9 = events[0].list[k300First ? 1 : 0];
    EXPECT_STREQ(k300.szDeviceId, "ACME K300");
    EXPECT_EQ(k300.iExtra, 2);
    EXPECT_STREQ(z9.szDeviceId, "ACME Z9");
    EXPECT_EQ(z9.iExtra, 1);
    EXPECT_LT(events[0].list[0].iPort, events[0].list[1].iPort);
    EXPECT_GT(diag.CommandCount(), 0);
}

TEST_F(AtDetectDevTest, LeavesAPortAnotherProcessHoldsAlone)
{
    emuat::CAtModem& held = AddModem(Modem("ACME K300"), "1-2:1.0");
    atdev::CSerialPort other;
    // Taken before the module exists, so that its very first look finds the port in use.
    ASSERT_EQ(other.Open(held.PortPath()), atdev::PortOpen::Ok);
    CreateDetect();
    m_pDetect->SetEventSink(&m_sink);
    // Makes sure a look has finished before the checks; without it an empty list could mean that
    // none had happened yet.
    m_pDetect->Rescan();
    EXPECT_TRUE(m_pDetect->Modems().empty());
    // Zero commands: the module must not write to a port it couldn't open, or it would disturb the
    // other process.
    EXPECT_EQ(held.CommandCount(), 0);
}

TEST_F(AtDetectDevTest, KeepsThePortNumberOfAUsbPathAcrossUnplugAndPlug)
{
    AddModem(Modem("ACME K300"), "1-2:1.0");
    emuat::CAtModem& second = AddModem(Modem("ACME Z9"), "1-3:1.0");
    CreateDetect();
    m_pDetect->Rescan();
    ASSERT_EQ(m_pDetect->Modems().size(), 2u);
    const int port = m_pDetect->Modems()[1].iPort;
    // The rescan after this must drop the modem from the list; otherwise finding the old number
    // again below would prove nothing.
    second.Stop();
    m_pDetect->Rescan();
    ASSERT_EQ(m_pDetect->Modems().size(), 1u);
    ASSERT_TRUE(second.Start());
    m_pDetect->Rescan();
    ASSERT_EQ(m_pDetect->Modems().size(), 2u);
    EXPECT_EQ(m_pDetect->Modems()[1].iPort, port);
}

TEST_F(AtDetectDevTest, TheSameUsbPathGetsTheSamePortInEveryRun)
{
    AddModem(Modem("ACME K300"), "1-2:1.0");
    CreateDetect();
    m_pDetect->Rescan();
    ASSERT_EQ(m_pDetect->Modems().size(), 1u);
    const int first = m_pDetect->Modems()[0].iPort;
    // The number follows from the path alone, so it needs no stored state to be the same in a
    // later run. It stays within 1 to 999.
    EXPECT_EQ(first, atdev::UsbPathPort("1-2"));
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 999);
    // Another run, with another modem found before it.
    m_pDetect.reset();
    // A path that sorts before "1-2": numbers handed out in the order of discovery would now
    // shift.
    AddModem(Modem("ACME Z9"), "1-1:1.0");
    CreateDetect();
    m_pDetect->Rescan();
    ASSERT_EQ(m_pDetect->Modems().size(), 2u);
    // Searched by path, because the new modem may stand before or after this one in the list.
    bool found = false;
    for (const atdev::FoundModem& modem : m_pDetect->Modems())
        found = found || (modem.strUsbPath == "1-2" && modem.iPort == first);
    EXPECT_TRUE(found);
}

TEST_F(AtDetectDevTest, ActivatesAModemAndServesItsSim)
{
    emuat::CAtModem& modem = AddModem(Modem("ACME K300"), "1-2:1.0");
    CreateDetect();
    m_pDetect->Rescan();
    ASSERT_EQ(m_pDetect->Modems().size(), 1u);
    const PRODUCT_INFO product = Product(m_pDetect->Modems()[0].iPort);
    // The results seen in these tests are 1 for activated, 2 for held by another process and 0 for
    // an unknown port or a null product.
    EXPECT_EQ(m_pDetect->ActivateDevice(&product), 1);
    PRODUCT_INFO current{};
    ASSERT_TRUE(m_pDetect->GetCurrentProduct(&current));
    EXPECT_STREQ(current.szDeviceId, "ACME K300");

    IUniComm* comm = m_pDetect->CreateUniCommInstance();
    ASSERT_NE(comm, nullptr);
    // Repeated calls give the same object, so a caller may ask again without ending up with two
    // command objects on one port.
    EXPECT_EQ(comm, m_pDetect->CreateUniCommInstance());
    // The SIM interface is reached from the object already handed out, so both interfaces work on
    // the same modem.
    ICheckSimRequire* sim = dynamic_cast<ICheckSimRequire*>(comm);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(sim->GetCardType(), 2);
    int value = 0;
    int error = 0;
    ASSERT_TRUE(comm->QueryPinRequest(0, &value, &error));
    EXPECT_EQ(value, 1);
    char name[260] = {0};
    int length = 0;
    ASSERT_TRUE(sim->GetPortName(3, name, &length));
    // The name is the link in the port directory, not the device it points to.
    EXPECT_EQ(fs::path(name), m_dir / "1-2:1.0");

    // Held now: a second process would be told it is in use.
    atdev::CSerialPort other;
    // Finding a modem leaves its port free, but activating it keeps the port open, so a second
    // open must fail as Busy.
    EXPECT_EQ(other.Open(modem.PortPath()), atdev::PortOpen::Busy);
}

TEST_F(AtDetectDevTest, TracesTheModemsCommandsWithoutItsCodes)
{
    AddModem(Modem("ACME K300"), "1-2:1.0");
    std::vector<std::string> trace;
    std::mutex mutex;
    atdev::AtDetectOptions options;
    options.nProbeMs = kAnswerMs;
    options.fnTrace = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        trace.push_back(line);
    };
    m_pDetect = std::make_unique<atdev::CAtDetectDev>(atdev::CreateDirectoryPortSource(m_dir.string()), options);
    m_pDetect->Rescan();
    ASSERT_EQ(m_pDetect->Modems().size(), 1u);
    const PRODUCT_INFO product = Product(m_pDetect->Modems()[0].iPort);
    ASSERT_EQ(m_pDetect->ActivateDevice(&product), 1);
    IUniComm* comm = m_pDetect->CreateUniCommInstance();
    unsigned char attempts = 0;
    int code = 0;
    comm->VerifyPin(0, "9731", &attempts, &code);
    comm->UnblockPin(0, "86420975", "5319", &attempts, &code);
    comm->VerifyPin(0, "2468", &attempts, &code);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(trace.empty());
    for (const std::string& line : trace) {
        for (const char* secret : {"9731", "86420975", "5319", "2468"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
}

TEST_F(AtDetectDevTest, AModemHeldElsewhereIsReportedInUse)
{
    emuat::CAtModem& modem = AddModem(Modem("ACME K300"), "1-2:1.0");
    CreateDetect();
    m_pDetect->Rescan();
    ASSERT_EQ(m_pDetect->Modems().size(), 1u);
    atdev::CSerialPort other;
    // Taken after the rescan: the modem has to be free to be found, and then busy to be refused on
    // activation.
    ASSERT_EQ(other.Open(modem.PortPath()), atdev::PortOpen::Ok);
    const PRODUCT_INFO product = Product(m_pDetect->Modems()[0].iPort);
    EXPECT_EQ(m_pDetect->ActivateDevice(&product), 2);
    const PRODUCT_INFO unknown = Product(99);
    EXPECT_EQ(m_pDetect->ActivateDevice(&unknown), 0);
    EXPECT_EQ(m_pDetect->ActivateDevice(nullptr), 0);
}

// Three events in a fixed order: the first list, the removal of the modem in use, then the list
// without it. A subscriber thus learns that its modem is gone before it sees the new list.
TEST_F(AtDetectDevTest, UnpluggingTheModemInUseRaisesItsRemovalThenTheList)
{
    emuat::CAtModem& modem = AddModem(Modem("ACME K300"), "1-2:1.0");
    CreateDetect();
    m_pDetect->SetEventSink(&m_sink);
    ASSERT_EQ(m_sink.WaitFor(1).size(), 1u);
    const PRODUCT_INFO product = Product(m_pDetect->Modems()[0].iPort);
    ASSERT_EQ(m_pDetect->ActivateDevice(&product), 1);
    modem.Stop();
    const std::vector<Event> events = m_sink.WaitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].code, kDeviceRemoved);
    EXPECT_EQ(events[2].code, kDeviceList);
    EXPECT_TRUE(events[2].list.empty());
    int value = 0;
    int error = 0;
    // The command object outlives its modem and can still be called; it answers 4, no device.
    EXPECT_FALSE(m_pDetect->CreateUniCommInstance()->QueryPinRequest(0, &value, &error));
    EXPECT_EQ(error, 4);
}

TEST_F(AtDetectDevTest, AModemInUseThatStopsAnsweringIsReportedGone)
{
    emuat::CAtModem& modem = AddModem(Modem("ACME K300"), "1-2:1.0");
    // The answers come within the whole limit, the withheld ones end at once.
    attest::StepOnWithheld steps(modem, kAnswerMs);
    CreateDetect();
    m_pDetect->SetEventSink(&m_sink);
    ASSERT_EQ(m_sink.WaitFor(1).size(), 1u);
    const PRODUCT_INFO product = Product(m_pDetect->Modems()[0].iPort);
    ASSERT_EQ(m_pDetect->ActivateDevice(&product), 1);
    emuat::AtFaults silent;
    silent.bSilent = true;
    modem.SetFaults(silent);
    IUniComm* comm = m_pDetect->CreateUniCommInstance();
    int value = 0;
    int error = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(comm->QueryPinRequest(0, &value, &error));
    const std::vector<Event> events = m_sink.WaitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].code, kDeviceRemoved);
    EXPECT_EQ(events[2].code, kDeviceList);
    EXPECT_TRUE(events[2].list.empty());
    EXPECT_FALSE(comm->QueryPinRequest(0, &value, &error));
    EXPECT_EQ(error, 4);
}

// The SIM events carry the state as a number: 255 without a card and 1 once it is back. The exact
// event counts also show that no removal or device list is raised, as the modem itself stays.
TEST_F(AtDetectDevTest, TheSimTakenOutAndPutBackIsRaisedAsItsState)
{
    emuat::CAtModem& modem = AddModem(Modem("ACME K300"), "1-2:1.0");
    CreateDetect();
    m_pDetect->SetEventSink(&m_sink);
    ASSERT_EQ(m_sink.WaitFor(1).size(), 1u);
    const PRODUCT_INFO product = Product(m_pDetect->Modems()[0].iPort);
    ASSERT_EQ(m_pDetect->ActivateDevice(&product), 1);
    modem.RemoveSim();
    std::vector<Event> events = m_sink.WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].code, kSimState);
    EXPECT_EQ(events[1].state, 255);
    modem.InsertSim();
    events = m_sink.WaitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].code, kSimState);
    EXPECT_EQ(events[2].state, 1);
}

TEST_F(AtDetectDevTest, ReleaseEndsTheThreadAndFreesThePort)
{
    emuat::CAtModem& modem = AddModem(Modem("ACME K300"), "1-2:1.0");
    CreateDetect();
    bool released = false;
    // The hook runs inside Release and is given the object. This one just notes the call, so the
    // object still belongs to m_pDetect.
    m_pDetect->SetReleaseHook([&](atdev::CAtDetectDev*) { released = true; });
    m_pDetect->SetEventSink(&m_sink);
    ASSERT_EQ(m_sink.WaitFor(1).size(), 1u);
    const PRODUCT_INFO product = Product(m_pDetect->Modems()[0].iPort);
    ASSERT_EQ(m_pDetect->ActivateDevice(&product), 1);
    m_pDetect->Release();
    EXPECT_TRUE(released);
    atdev::CSerialPort again;
    // Opening works again, so Release has closed the port that activation held.
    EXPECT_EQ(again.Open(modem.PortPath()), atdev::PortOpen::Ok);
    // Destroyed here, while the local flag that the hook refers to still exists.
    m_pDetect.reset();
}

TEST_F(AtDetectDevTest, ReleaseDuringAProbeFreesThePortAndRaisesNothingMore)
{
    emuat::AtFaults silent;
    silent.bSilent = true;
    emuat::CAtModem& modem = AddModem(Modem("ACME K300"), "1-2:1.0", silent);
    CreateDetect(kAnswerMs, kSilentMs);
    m_pDetect->SetEventSink(&m_sink); // the first look probes the silent port
    m_pDetect->Release();
    const size_t raised = m_sink.Events().size();
    atdev::CSerialPort again;
    EXPECT_EQ(again.Open(modem.PortPath()), atdev::PortOpen::Ok);
    EXPECT_EQ(m_sink.Events().size(), raised);
    EXPECT_TRUE(m_pDetect->Modems().empty());
}

// A null source is allowed: each call still works, and no event is raised, not even an empty list.
// The object is on the stack, so Release without a hook must not delete it.
TEST_F(AtDetectDevTest, WithoutAPortSourceThereAreNoModems)
{
    atdev::CAtDetectDev detect(nullptr);
    detect.SetEventSink(&m_sink);
    detect.Rescan();
    EXPECT_TRUE(detect.Modems().empty());
    EXPECT_TRUE(m_sink.Events().empty());
    detect.Release();
}

// A link that goes after the ports were listed is a change, even when no link
// is left (the first look must not start from an empty picture).
TEST(DirectoryPortSource, ALinkGoneSinceTheListIsAChange)
{
    const fs::path dir = fs::temp_directory_path() / ("dmp-at-dir-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const struct {
        const char* name;
        std::vector<std::string> before;
        std::vector<std::string> after;
        bool changed;
    } cases[] = {
        {"the only link goes", {"1-2:1.0"}, {}, true},
        {"one of two goes", {"1-2:1.0", "1-3:1.0"}, {"1-3:1.0"}, true},
        {"one comes", {}, {"1-2:1.0"}, true},
        {"nothing changes", {"1-2:1.0"}, {"1-2:1.0"}, false},
        {"nothing at all", {}, {}, false},
    };
    for (const auto& c : cases) {
        for (const std::string& name : c.before)
            fs::create_symlink("/dev/null", dir / name);
        const std::unique_ptr<atdev::IPortSource> source = atdev::CreateDirectoryPortSource(dir.string());
        EXPECT_EQ(source->List().size(), c.before.size()) << c.name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const std::string& name : c.after)
            fs::create_symlink("/dev/null", dir / name);
        EXPECT_EQ(source->WaitChange(0), c.changed) << c.name;
        EXPECT_FALSE(source->WaitChange(0)) << c.name; // told once
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    fs::remove_all(dir);
}

// The wait of 300 runs from the last change, not the first: changes at 1000, 1100 and 1250 are due
// at 1250 + 300 = 1550, and 1549 is still too early. Times are passed in, so the test needs no
// real clock.
TEST(ChangeDebounce, OneLookPerBurstOfChanges)
{
    atdev::CChangeDebounce debounce(300);
    EXPECT_FALSE(debounce.Due(1000));
    debounce.Changed(1000);
    debounce.Changed(1100);
    debounce.Changed(1250);
    EXPECT_FALSE(debounce.Due(1549));
    EXPECT_TRUE(debounce.Due(1550));
    // Due takes the pending change with it, so a burst leads to one look and later calls say no
    // until something changes again.
    EXPECT_FALSE(debounce.Due(1551));
    EXPECT_FALSE(debounce.Due(5000));
    debounce.Changed(6000);
    EXPECT_TRUE(debounce.IsPending());
    // The limit itself counts: 6000 + 300 is due at 6300. A new change after a finished burst
    // starts a wait of its own.
    EXPECT_TRUE(debounce.Due(6300));
}
