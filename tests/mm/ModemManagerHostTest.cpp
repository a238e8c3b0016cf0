// The ModemManager module through the host from its installation, against
// the real daemon on a private bus, with the project's AT modem emulator as
// the modems: the daemon probes them and carries out every SIM operation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

#include "AtModem.h"
#include "E2eInstall.h"
#include "MmDaemon.h"
#include "TextSearch.h"

namespace {

constexpr int kWaitMs = 30000;

using testsupport::Contains;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

emuscenario::ModemConfig Modem(int port, bool pinEnabled)
{
    emuscenario::ModemConfig config;
    config.strDeviceId = "ACME K300";
    config.iPort = port;
    config.bPinEnabled = pinEnabled;
    config.strPin = "2468";
    config.strPuk = "24681357";
    return config;
}

// The ports of "device ready: port N" lines, in order.
std::vector<int> ReadyPorts(const std::string& out)
{
    std::vector<int> ports;
    const std::regex ready("device ready: port ([0-9]+)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), ready); it != std::sregex_iterator(); ++it)
        ports.push_back(std::stoi((*it)[1]));
    return ports;
}

// The one modem was brought up, on one port. Once, when the daemon named the
// model in the first device list that listed it; a daemon on a loaded machine
// may export a locked modem before it has read the model and name it after
// the PIN, and a device list that renames the device brings it up again.
void ExpectBroughtUp(const std::string& out)
{
    const std::vector<int> ports = ReadyPorts(out);
    ASSERT_FALSE(ports.empty());
    for (int ready : ports)
        EXPECT_EQ(ready, ports[0]);
    const std::string listed = "devices: port " + std::to_string(ports[0]);
    const size_t first = out.find(listed);
    ASSERT_NE(first, std::string::npos);
    const std::string line = out.substr(first, out.find_first_of("\r\n", first) - first);
    if (line.find("ACME K300") != std::string::npos) {
        EXPECT_EQ(ports.size(), 1u) << line;
    }
}

class ModemManagerHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string reason = emumm::CMmDaemon::SkipReason();
        if (!reason.empty())
            GTEST_SKIP() << reason;
        std::string error;
        ASSERT_TRUE(m_daemon.Start(error)) << error;
        setenv("DMP_MM_BUS", m_daemon.BusAddress().c_str(), 1);
    }

    void TearDown() override
    {
        for (auto& modem : m_lstModems)
            modem->Stop();
    }

    std::string Link(int port) const { return m_daemon.PortDir() + "/1-" + std::to_string(port) + ":1.0"; }

    emuat::CAtModem& Plug(const emuscenario::ModemConfig& config, const emuat::AtFaults* faults = nullptr)
    {
        m_lstModems.push_back(std::make_unique<emuat::CAtModem>(config, Link(config.iPort)));
        emuat::CAtModem& modem = *m_lstModems.back();
        if (faults)
            modem.SetFaults(*faults);
        EXPECT_TRUE(modem.Start());
        EXPECT_TRUE(m_daemon.Plug(Link(config.iPort)));
        return modem;
    }

    void Unplug(emuat::CAtModem& modem, int port)
    {
        modem.Stop();
        EXPECT_TRUE(m_daemon.Unplug(Link(port)));
    }

    // Waits until the host's output so far has text in it (count times).
    bool WaitOut(const std::string& text, int count = 1)
    {
        const int64_t until = NowMs() + kWaitMs;
        while (NowMs() < until) {
            const std::string out = m_install.Read("out.txt");
            int seen = 0;
            for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
                ++seen;
            if (seen >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits until the daemon lists count modems (it probes each in its own time).
    bool WaitModems(int count)
    {
        const int64_t until = NowMs() + kWaitMs;
        while (NowMs() < until) {
            if (m_daemon.ModemCount() == count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Runs the host with the script; actions run meanwhile on this thread.
    e2e::RunResult Run(const std::string& script, const std::function<void()>& actions = nullptr)
    {
        m_install.Write("script.txt", script);
        e2e::RunResult result;
        std::thread host([&] { result = m_install.Run({"--script", m_install.Dir() + "script.txt"}); });
        if (actions)
            actions();
        host.join();
        return result;
    }

    emumm::CMmDaemon m_daemon;
    e2e::CInstall m_install;
    std::vector<std::unique_ptr<emuat::CAtModem>> m_lstModems;
};

} // namespace

TEST_F(ModemManagerHost, OneModemWithoutPinComesUp)
{
    Plug(Modem(3, false));
    const e2e::RunResult run = Run("wait ready 30000\nstatus\nquit\n");
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "ACME K300, SIM type SIM/USIM, card type 2"));
    EXPECT_TRUE(Contains(run.strOut, "PIN state READY"));
    EXPECT_EQ(ReadyPorts(run.strOut).size(), 1u);
}

TEST_F(ModemManagerHost, WrongPinThenRightOneWithTheAttempts)
{
    Plug(Modem(3, true));
    const e2e::RunResult run = Run("wait pin 30000\npin 1111\npin 2468\nwait ready 30000\nstatus\nquit\n");
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "enter the PIN (pin CODE): 3 attempts left"));
    EXPECT_TRUE(Contains(run.strOut, "pin: refused (code 16: incorrect code), 2 attempts left"));
    EXPECT_TRUE(Contains(run.strOut, "pin: accepted"));
    ExpectBroughtUp(run.strOut);
    EXPECT_TRUE(Contains(run.strOut, "3 PIN and 10 PUK attempts left"));
}

TEST_F(ModemManagerHost, ThreeWrongPinsThenThePukAndANewPin)
{
    emuat::CAtModem& modem = Plug(Modem(4, true));
    const e2e::RunResult run = Run("wait pin 30000\npin 0001\npin 0002\npin 0003\nwait puk 30000\n"
                                   "puk 11111111 4321\npuk 24681357 4321\nwait ready 30000\nstatus\nquit\n");
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "refused (code 16: incorrect code), 2 attempts left"));
    EXPECT_TRUE(Contains(run.strOut, "refused (code 16: incorrect code), 1 attempt left"));
    // The third: the daemon says the PUK is asked now, and drops the modem to probe it again.
    EXPECT_TRUE(Contains(run.strOut, "refused (code 12"));
    // The PUK is asked at once, and the PUK waits for the daemon to probe the modem again.
    EXPECT_TRUE(Contains(run.strOut, "unblock it (puk PUK NEWPIN): 10 PUK attempts left"));
    EXPECT_FALSE(Contains(run.strOut, "gave up waiting"));
    EXPECT_FALSE(Contains(run.strOut, "code 14"));
    EXPECT_TRUE(Contains(run.strOut, "puk: refused (code 16: incorrect code), 9 attempts left"));
    EXPECT_TRUE(Contains(run.strOut, "puk: accepted"));
    ExpectBroughtUp(run.strOut);
    EXPECT_EQ(modem.CardState(), emudev::CodeState::Ready);
}

// The "status" lines of the output, in order.
std::vector<std::string> StatusLines(const std::string& out)
{
    std::vector<std::string> lines;
    const std::regex status("status: [^\n]*");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), status); it != std::sregex_iterator(); ++it)
        lines.push_back(it->str());
    return lines;
}

// Whether the PIN is enabled is the SIM's own state after each operation:
// on after the PIN was entered, off after disable, on again after enable;
// also with a modem that does not list its facility locks (the daemon then
// reads none and says every lock is off).
class ModemManagerHostPinLock : public ModemManagerHost, public ::testing::WithParamInterface<bool> {};

TEST_P(ModemManagerHostPinLock, EnabledStateFollowsVerifyDisableAndEnable)
{
    emuat::AtFaults faults;
    faults.bNoLockList = !GetParam();
    emuat::CAtModem& modem = Plug(Modem(11, true), &faults);
    const e2e::RunResult run = Run("wait pin 30000\npin 2468\nwait ready 30000\nstatus\ndisable-pin 2468\nstatus\n"
                                   "enable-pin 2468\nstatus\nquit\n");
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    const std::vector<std::string> lines = StatusLines(run.strOut);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(Contains(lines[0], "PIN state READY, PIN enabled, 3 PIN and 10 PUK attempts left")) << lines[0];
    EXPECT_TRUE(Contains(lines[1], "PIN state READY, PIN disabled, 3 PIN and 10 PUK attempts left")) << lines[1];
    EXPECT_TRUE(Contains(lines[2], "PIN state READY, PIN enabled, 3 PIN and 10 PUK attempts left")) << lines[2];
    EXPECT_EQ(modem.CardState(), emudev::CodeState::Ready);
}

INSTANTIATE_TEST_SUITE_P(LockList, ModemManagerHostPinLock, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Listed" : "Refused");
                         });

TEST_F(ModemManagerHost, ChangeEnableAndDisableThePin)
{
    emuscenario::ModemConfig config = Modem(5, false);
    config.strPin = "1234";
    Plug(config);
    const e2e::RunResult run = Run("wait ready 30000\nenable-pin 1234\nchange-pin 1234 4321\ndisable-pin 1111\n"
                                   "disable-pin 4321\nstatus\nquit\n");
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "enable-pin: accepted"));
    EXPECT_TRUE(Contains(run.strOut, "change-pin: accepted"));
    EXPECT_TRUE(Contains(run.strOut, "disable-pin: refused (code 16: incorrect code)"));
    EXPECT_TRUE(Contains(run.strOut, "disable-pin: accepted"));
}

TEST_F(ModemManagerHost, NoSimIsReported)
{
    emuscenario::ModemConfig config = Modem(6, false);
    config.nSimStatus = dmp::kSimStatusAbsent;
    Plug(config);
    const e2e::RunResult run = Run("wait ready 30000\nquit\n");
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "notice 2 "));
    EXPECT_TRUE(Contains(run.strOut, "event 20507"));
}

TEST_F(ModemManagerHost, TwoModemsAreListed)
{
    Plug(Modem(7, false));
    Plug(Modem(8, false));
    // Both probed before the host starts, so that its first look finds them
    // both and asks which to use: no quiet spell has to outlast the daemon's
    // probing of the second.
    ASSERT_TRUE(WaitModems(2));
    const e2e::RunResult run = Run("wait choice 30000\nlist\nuse 910\nwait ready 30000\nlist\nquit\n");
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    // The ports come from the links' USB paths (1-7 and 1-8).
    EXPECT_TRUE(Contains(run.strOut, "devices: port 804 ACME K300, port 910 ACME K300\n"));
    EXPECT_TRUE(Contains(run.strOut, "devices: port 804 ACME K300, port 910 ACME K300 (current)\n"));
}

TEST_F(ModemManagerHost, UnplugAndReplugKeepThePort)
{
    emuat::CAtModem& modem = Plug(Modem(9, false));
    const e2e::RunResult run = Run("wait ready 30000\nwait gone 30000\nwait ready 30000\nquit\n", [&] {
        ASSERT_TRUE(WaitOut("device ready"));
        Unplug(modem, 9);
        ASSERT_TRUE(WaitOut("notice 18"));
        EXPECT_TRUE(modem.Start());
        EXPECT_TRUE(m_daemon.Plug(Link(9)));
    });
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    const std::vector<int> ports = ReadyPorts(run.strOut);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0], ports[1]);
}

// A modem unplugged right after its PIN was entered and plugged in again
// within a few seconds is a new modem whose SIM asks for its PIN: the host
// sees it go, a new list and the PIN asked again.
TEST_F(ModemManagerHost, UnplugAndReplugRightAfterThePinAsksForItAgain)
{
    emuat::CAtModem& modem = Plug(Modem(12, true));
    const e2e::RunResult run = Run("wait pin 30000\npin 2468\nwait ready 30000\nwait gone 30000\nwait pin 30000\n"
                                   "pin 2468\nwait ready 30000\nquit\n",
                                   [&] {
                                       // Once the script waits for it to go (not while it waits for ready).
                                       ASSERT_TRUE(WaitOut("> wait gone"));
                                       Unplug(modem, 12);
                                       EXPECT_TRUE(modem.Start());
                                       EXPECT_TRUE(m_daemon.Plug(Link(12)));
                                   });
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "notice 18"));
    EXPECT_FALSE(Contains(run.strOut, "gave up waiting"));
    const std::string asked = "enter the PIN (pin CODE): 3 attempts left";
    const size_t first = run.strOut.find(asked);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(run.strOut.find(asked, first + 1), std::string::npos);
    const std::vector<int> ports = ReadyPorts(run.strOut);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0], ports[1]);
    EXPECT_EQ(modem.CardState(), emudev::CodeState::Ready);
}

// A daemon that stalls for a few seconds (a busy daemon on a loaded machine)
// is not taken for a dead one: its modem stays, ready, all along.
TEST_F(ModemManagerHost, DaemonThatStallsKeepsItsModem)
{
    Plug(Modem(12, false));
    const e2e::RunResult run = Run("wait ready 30000\nsleep 8000\nstatus\nquit\n", [&] {
        ASSERT_TRUE(WaitOut("device ready"));
        m_daemon.PauseDaemon();
        std::this_thread::sleep_for(std::chrono::milliseconds(5000));
        m_daemon.ResumeDaemon();
    });
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    const size_t ready = run.strOut.find("device ready");
    ASSERT_NE(ready, std::string::npos);
    EXPECT_EQ(run.strOut.find("notice 18", ready), std::string::npos);
    EXPECT_TRUE(Contains(run.strOut, "status: ready"));
}

TEST_F(ModemManagerHost, DaemonKilledAndStartedAgain)
{
    Plug(Modem(10, false));
    const e2e::RunResult run = Run("wait ready 30000\nwait gone 30000\nwait ready 30000\nquit\n", [&] {
        ASSERT_TRUE(WaitOut("device ready"));
        m_daemon.KillDaemon();
        ASSERT_TRUE(WaitOut("notice 18"));
        std::string error;
        EXPECT_TRUE(m_daemon.StartDaemon(error)) << error;
    });
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    const std::vector<int> ports = ReadyPorts(run.strOut);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0], ports[1]);
}
