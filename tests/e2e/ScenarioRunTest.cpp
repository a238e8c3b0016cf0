// Every example scenario, run by the host from a fresh installation, ends as
// the scenario says, and leaves the files it should.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include <nlohmann/json.hpp>

#ifdef DMP_E2E_WIN32_BACKEND
#include "E2eDeviceDb.h"
#endif
#include "E2eInstall.h"
#include "E2eProcess.h"
#include "ScenarioLoader.h"
#include "TextSearch.h"

using namespace e2e;

namespace {

// Runs the host as a separate process on scenario files and judges it by its exit code, its two
// output streams and the files it leaves in the installation. The parameterised test loads each
// example scenario a second time in the test process, so that the expectation and the run come
// from the same file. The other tests write small scenarios, scripts or input of their own, or
// take one example, to hold one behaviour. Every test builds its own CInstall, so state carries
// over only between runs made inside one test. Most checks look for substrings, which makes the
// host's wording and numbers part of what is tested.
std::string Lower(std::string text)
{
    // The cast to unsigned char matters: std::tolower is undefined for a negative value other than
    // EOF, and a plain char above 127 can be negative.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

using testsupport::Contains;

#ifdef DMP_E2E_WIN32_BACKEND
// The start of the simulator's tags for a process id.
std::wstring PidTag(unsigned pid)
{
    // Eight hex digits, the underscore and the terminator take 10 of the 16 places; process id
    // 4660 gives "00001234_".
    wchar_t text[16];
    swprintf(text, 16, L"%08X_", pid);
    return text;
}
#endif

} // namespace

// The parameter is the name of an example scenario; the test body turns it into a path.
class ExampleScenarioRun : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleScenarioRun, EndsAsTheScenarioSays)
{
    const std::string path = e2e::ExampleScenario(GetParam());
    // A scenario that does not load ends the test here, since everything below is compared with
    // its expect part.
    const emuscenario::LoadResult loaded = emuscenario::LoadScenarioFile(path);
    ASSERT_TRUE(loaded.bOk) << loaded.strError;
    const emuscenario::Scenario& scenario = loaded.scenario;

    CInstall install;
    // --keep: the files the run leaves in the installation are checked below.
    const RunResult run = install.Run({"--keep", path});
    SCOPED_TRACE("stdout:\n" + run.strOut + "\nstderr:\n" + run.strErr);
    // Exit code 1 is the right result for a scenario that expects no ready device, so the code
    // alone does not tell success from failure.
    EXPECT_EQ(run.nExit, scenario.expect.bReady ? 0 : 1);
    EXPECT_TRUE(Contains(run.strOut, "as the scenario expects"));
    // "NOT as the scenario expects" contains the text looked for above, so without this second
    // check a run that missed its expectation would pass.
    EXPECT_FALSE(Contains(run.strOut, "NOT as the scenario expects"));
    EXPECT_TRUE(run.strErr.empty());

    // The plug-in shut down in order and the log kept its records.
    const std::string log = install.Read("home/host.log");
    EXPECT_TRUE(Contains(log, "Leave ~CDeviceMgrImpl!"));
#ifdef DMP_E2E_WIN32_BACKEND
    // The simulator took its modems out of the system's device database,
    // stopped its control devices and unregistered the service's classes.
    EXPECT_TRUE(DevicesMarkedFor(run.nPid).empty());
    EXPECT_TRUE(ControlServicesOf(PidTag(run.nPid)).empty());
    EXPECT_TRUE(MbnClassOwner().empty());
#endif

    // Settings and device file are compared only for a scenario that expects a ready device;
    // without one there is no modem to compare them with.
    if (scenario.expect.bReady) {
        const emuscenario::ModemConfig* modem = scenario.FindModem(scenario.expect.iPort);
        // Must be an ASSERT: the pointer is dereferenced from the next line on.
        ASSERT_NE(modem, nullptr);
        EXPECT_TRUE(Contains(run.strOut, "device ready: port " + std::to_string(modem->iPort)));
        // The current device's name is kept as the host's system setting.
        const std::string settings = install.Read("home/settings.ini");
        EXPECT_TRUE(Contains(settings, "[system]"));
        // Both sides are lowered, so the case in which the key or the device id is stored does not
        // matter.
        EXPECT_TRUE(Contains(Lower(settings), "devicename=" + Lower(modem->strDeviceId))) << settings;
        // The local device file lists the device as the current one.
        const std::string file = install.Read("userdata/localdeviceinfo.xml");
        // rfind with position 0 can match only at the start, so this is a prefix test: the file
        // begins with the UTF-8 byte order mark, directly followed by the XML declaration.
        EXPECT_EQ(file.rfind("\xEF\xBB\xBF<?xml", 0), 0u) << file;
        // The item's text "1" marks the current device. For device A1010 on port 5 the text looked
        // for is: id="A1010" port="5">1</item>.
        EXPECT_TRUE(
            Contains(file, "id=\"" + modem->strDeviceId + "\" port=\"" + std::to_string(modem->iPort) + "\">1</item>"))
            << file;
    }
}

// Makes one test of each name in the list. GoogleTest needs the names that ExampleTestName returns
// to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Examples, ExampleScenarioRun, ::testing::ValuesIn(ExampleScenarioNames()), ExampleTestName);

TEST(HostRun, JsonOutputIsOneObjectPerLine)
{
    CInstall install;
    const RunResult run = install.Run({"--json", e2e::ExampleScenario("one-modem")});
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    std::istringstream lines(run.strOut);
    std::string line;
    // The checks on single records sit inside conditions and would pass unseen if such a record
    // never came; these flags make its absence a failure.
    bool sawList = false;
    bool sawReady = false;
    bool sawSummary = false;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // With exceptions turned off, a line that is not JSON gives a discarded value, which is no
        // object, so the ASSERT below fails and prints the line.
        const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(object.is_object()) << line;
        ASSERT_TRUE(object.contains("t") && object.contains("type") && object.contains("text")) << line;
        const std::string type = object["type"];
        // The type is tested first because value() falls back to -1 only when the key is missing;
        // a null under that key would throw.
        if (type == "notice" && object.value("notice", -1) == 12) {
            sawList = true;
            ASSERT_TRUE(object["devices"].is_array());
            EXPECT_EQ(object["devices"][0]["port"], 5);
            EXPECT_EQ(object["devices"][0]["id"], "A1010");
        }
        if (type == "ready" && object.value("ready", false)) {
            sawReady = true;
            EXPECT_EQ(object["port"], 5);
            EXPECT_EQ(object["simLabel"], "SIM/USIM");
        }
        if (type == "summary") {
            sawSummary = true;
            EXPECT_EQ(object["ready"], true);
            EXPECT_EQ(object["expected"], true);
        }
    }
    EXPECT_GT(count, 5);
    EXPECT_TRUE(sawList);
    EXPECT_TRUE(sawReady);
    EXPECT_TRUE(sawSummary);
}

TEST(HostRun, RemembersTheUsersChoiceForTheNextRun)
{
    CInstall install;
    // Both modems are plugged in the same step, so the plug-in has to ask which one to use, and
    // the script answers with port 8.
    install.Write("two.json", R"({
      "modems": [{"deviceId": "A1010", "port": 7}, {"deviceId": "A3030", "port": 8}],
      "timeline": [{"after": 50, "plug": [7, 8]}],
      "script": ["wait choice", "use 8", "wait ready", "quit"]})");
    RunResult run = install.Run({"--keep", install.Dir() + "two.json"});
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "notify 35 CHOOSE_DEVICE"));
    EXPECT_TRUE(Contains(run.strOut, "device ready: port 8"));
    // This mark on port 8 is what the second run has to find.
    EXPECT_TRUE(Contains(install.Read("userdata/localdeviceinfo.xml"), "port=\"8\">1</item>"));

    // The second run takes the remembered device without asking.
    install.Write("again.txt", "wait ready\nquit\n");
    // --script replaces the scenario's own script, whose "wait choice" would wait for a question
    // that must not come this time.
    run = install.Run({"--keep", "--script", install.Dir() + "again.txt", install.Dir() + "two.json"});
    // The trace text is built when this line is reached, so a failure below prints the output of
    // both runs, the first one's from the earlier trace.
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_FALSE(Contains(run.strOut, "CHOOSE_DEVICE"));
    EXPECT_TRUE(Contains(run.strOut, "device ready: port 8"));
}

// Without --keep a run starts from fresh state: an earlier choice is not
// taken, and the installation's local device file is as it was before.
TEST(HostRun, EachRunIsFreshUnlessKept)
{
    CInstall install;
    install.Write("two.json", R"({
      "modems": [{"deviceId": "A1010", "port": 7}, {"deviceId": "A3030", "port": 8}],
      "timeline": [{"after": 50, "plug": [7, 8]}],
      "script": ["wait choice", "use 8", "wait ready", "quit"]})");
    // The kept run leaves a remembered choice in the installation; the ASSERTs make sure it is
    // there, or the rounds below would prove nothing.
    RunResult run = install.Run({"--keep", install.Dir() + "two.json"});
    ASSERT_EQ(run.nExit, 0) << run.strOut << run.strErr;
    const std::string remembered = install.Read("userdata/localdeviceinfo.xml");
    ASSERT_TRUE(Contains(remembered, "port=\"8\">1</item>")) << remembered;

    // The first round shows that the kept choice is not used, the second that a run without --keep
    // left nothing behind that changes the next one.
    for (int i = 0; i < 2; ++i) {
        run = install.Run({"--log", install.Log(), install.Dir() + "two.json"}, std::string(), false);
        SCOPED_TRACE(run.strOut + run.strErr);
        EXPECT_EQ(run.nExit, 0);
        EXPECT_TRUE(Contains(run.strOut, "notify 35 CHOOSE_DEVICE")); // asked again, every time
        EXPECT_EQ(install.Read("userdata/localdeviceinfo.xml"), remembered);
        EXPECT_FALSE(install.Exists("userdata/.localdeviceinfo.xml.devmgr-host-saved"));
    }
}

// A run that was killed while the installation's file was set aside: the
// next run puts it back before it starts.
TEST(HostRun, FileSetAsideByAKilledRunIsPutBack)
{
    CInstall install;
    const std::string original = "<?xml version=\"1.0\"?><devices/>\n";
    // This is the state a killed run leaves: the installation's own file under the saved name, and
    // the run's file in its place.
    install.Write("userdata/.localdeviceinfo.xml.devmgr-host-saved", original);
    install.Write("userdata/localdeviceinfo.xml", "left by the killed run");
    const RunResult run = install.Run({ExampleScenario("one-modem")});
    EXPECT_EQ(run.nExit, 0) << run.strOut << run.strErr;
    // The run has no --keep, so the restored file must also survive this run's own changes, byte
    // for byte.
    EXPECT_EQ(install.Read("userdata/localdeviceinfo.xml"), original);
    EXPECT_FALSE(install.Exists("userdata/.localdeviceinfo.xml.devmgr-host-saved"));
}

// After a switch to another device, "wait ready" waits for that device's
// ready, not for the one of the device before.
TEST(HostRun, WaitReadyAfterASwitchWaitsForTheNewDevice)
{
    CInstall install;
    // The SIM on port 8 needs 800 ms, so at the second "wait ready" the only ready seen so far is
    // that of port 7. A wait content with that one would go on to "status" too early.
    install.Write("two.json", R"({
      "modems": [{"deviceId": "A1010", "port": 7}, {"deviceId": "A3030", "port": 8, "simReadyAfterMs": 800}],
      "timeline": [{"after": 50, "plug": [7, 8]}],
      "script": ["wait choice", "use 7", "wait ready", "use 8", "wait ready", "status", "quit"]})");
    const RunResult run = install.Run({install.Dir() + "two.json"});
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    // "> wait ready" is echoed twice; searching from "> use 8" finds the second. If "> use 8" is
    // missing, the search starts at npos and gives npos, which the ASSERT below catches.
    const size_t secondWait = run.strOut.find("> wait ready", run.strOut.find("> use 8"));
    const size_t ready = run.strOut.find("device ready: port 8");
    const size_t status = run.strOut.find("> status");
    ASSERT_NE(secondWait, std::string::npos);
    ASSERT_NE(ready, std::string::npos);
    // The order in the output is the proof: port 8 was reported ready before the script got to
    // "status".
    EXPECT_LT(ready, status);
    EXPECT_TRUE(Contains(run.strOut.substr(status), "status: ready, port 8"));
}

// Options take their value after '=' or as the next argument; -J is --json.
TEST(HostRun, OptionsTakeValuesEitherWay)
{
    CInstall install;
    install.Write("script.txt", "wait pin\nquit\n");
    // Covers the short name, a value after '=', a value as the next argument, and the scenario
    // named by an option instead of as a plain argument.
    const RunResult run = install.Run({"-J", "--script=" + install.Dir() + "script.txt", "--timeout", "20000",
                                       "--scenario=" + ExampleScenario("pin")});
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 1); // the PIN is never entered
    EXPECT_TRUE(Contains(run.strOut, "\"type\":\"summary\""));
    EXPECT_FALSE(Contains(run.strOut, "pin 2468")); // the scenario's own script is replaced
}

// --quiet hides the phase notices only; output that is not a terminal has
// no colour and no progress rewritten in place.
TEST(HostRun, QuietHidesThePhaseNotices)
{
    CInstall install;
    const RunResult run = install.Run({"-q", ExampleScenario("one-modem")});
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_FALSE(Contains(run.strOut, "PHASE_START"));
    EXPECT_FALSE(Contains(run.strOut, "PHASE_END"));
    // Notices other than the phase ones must still come through, or --quiet would hide too much.
    EXPECT_TRUE(Contains(run.strOut, "notice 12 DEVICE_LIST"));
    EXPECT_TRUE(Contains(run.strOut, "notice 14 NO_CODE_NEEDED"));
    EXPECT_TRUE(Contains(run.strOut, "device ready: port 5"));
    EXPECT_FALSE(Contains(run.strOut, "\x1b["));
}

TEST(HostRun, VersionAndHelp)
{
    CInstall install;
    RunResult run = install.Run({"--version"}, std::string(), false);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_EQ(run.strOut.rfind("devmgr-host ", 0), 0u) << run.strOut;
    // 12 is the length of "devmgr-host ", so the rest is the version number and the line end; two
    // dots mean three parts, as in 1.2.3.
    const std::string number = run.strOut.substr(12);
    EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << run.strOut;
    run = install.Run({"--help"}, std::string(), false);
    EXPECT_EQ(run.nExit, 0);
    for (const char* part : {"--json", "-J", "--verbose", "-v", "--version", "Exit codes:", "130", "143", "wait WHAT"})
        EXPECT_TRUE(Contains(run.strOut, part)) << part << "\n" << run.strOut;
}

TEST(HostRun, ReadsCommandsFromStandardInput)
{
    CInstall install;
    install.Write("one.json", R"({"modems": [{"deviceId": "A1010", "port": 5}], "timeline": [{"plug": 5}]})");
    // "bogus" stands in the middle on purpose: the unknown command is reported, the "offline on"
    // after it still runs, and the exit code stays 0.
    install.Write("input.txt", "wait ready\nstatus\nbogus\noffline on\nquit\n");
    const RunResult run = install.Run({install.Dir() + "one.json"}, "input.txt");
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "status: ready, port 5"));
    EXPECT_TRUE(Contains(run.strOut, "unknown command \"bogus\""));
    EXPECT_TRUE(Contains(run.strOut, "off-line mode on"));
}

TEST(HostRun, EndOfInputEndsTheProgram)
{
    CInstall install;
    // No script and an empty timeline: no modem is ever plugged in, and the empty input is left to
    // end the run.
    install.Write("one.json", R"({"modems": [{"deviceId": "A1010", "port": 5}], "timeline": []})");
    install.Write("input.txt", "");
    const RunResult run = install.Run({install.Dir() + "one.json"}, "input.txt");
    EXPECT_EQ(run.nExit, 1) << run.strOut << run.strErr;
    EXPECT_TRUE(Contains(run.strOut, "result: no device is ready at the end"));
}

TEST(HostRun, WrongPinsAreCountedAndReported)
{
    CInstall install;
    // The count goes from 3 to 2 with "pin 1111" and to 1 with "pin 2222". The script stops there,
    // because a third wrong PIN would make the card ask for the PUK.
    install.Write("pin.json", R"({
      "modems": [{"deviceId": "A1010", "port": 5, "pinEnabled": true, "pin": "1234"}],
      "timeline": [{"plug": 5}],
      "script": ["wait pin", "pin 1111", "pin 2222", "status", "quit"]})");
    const RunResult run = install.Run({install.Dir() + "pin.json"});
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 1);
    EXPECT_TRUE(Contains(run.strOut, "enter the PIN (pin CODE): 3 attempts left"));
    EXPECT_TRUE(Contains(run.strOut, "pin: refused (code 16: incorrect code), 2 attempts left"));
    EXPECT_TRUE(Contains(run.strOut, "pin: refused (code 16: incorrect code), 1 attempt left"));
    // The status record has to agree with the count in the last refusal; wrong PINs leave the
    // PUK's ten attempts untouched.
    EXPECT_TRUE(Contains(run.strOut, "PIN state SIM PIN, PIN enabled, 1 PIN and 10 PUK attempts left"));
}

TEST(HostRun, WwanPinGoesThroughMobileBroadband)
{
    CInstall install;
    const RunResult run = install.Run({"--check", e2e::ExampleScenario("wwan")});
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    // Both ways of unlocking can end with the same result, so only the plug-in's log tells which
    // was taken; the second check rules out that AT was used as well.
    const std::string log = install.Read("home/host.log");
    EXPECT_TRUE(Contains(log, "CDeviceMgrImpl::VerifyPin() unlock with wwan.")) << log;
    EXPECT_FALSE(Contains(log, "CDeviceMgrImpl::VerifyPin() unlock with AT."));
}

TEST(HostRun, ModemAlreadyInUseIsReadyAtOnce)
{
    CInstall install;
    // With the modem already in use, readiness has to come from the INIT_COMPLETE event, without a
    // phase being started first.
    install.Write("used.json", R"({"modems": [{"deviceId": "A1010", "port": 5, "activate": "inUse"}],
      "timeline": [{"plug": 5}], "script": ["wait ready", "quit"]})");
    const RunResult run = install.Run({install.Dir() + "used.json"});
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "event 20509 INIT_COMPLETE"));
    EXPECT_FALSE(Contains(run.strOut, "notice 0 PHASE_START")); // no notice at all
}

TEST(HostRun, FailedActivationEndsThePhaseWithoutReady)
{
    CInstall install;
    // The script waits for the list, since a ready never comes here. The quiet wait then gives a
    // late INIT_COMPLETE time to show up, so that its absence below means something.
    install.Write("fail.json", R"({"modems": [{"deviceId": "A1010", "port": 5, "activate": "fail"}],
      "timeline": [{"plug": 5}], "script": ["wait list", "wait quiet 1000", "status", "quit"]})");
    const RunResult run = install.Run({install.Dir() + "fail.json"});
    SCOPED_TRACE(run.strOut + run.strErr);
    EXPECT_EQ(run.nExit, 1);
    EXPECT_TRUE(Contains(run.strOut, "notice 16 PHASE_END"));
    EXPECT_FALSE(Contains(run.strOut, "INIT_COMPLETE"));
}

TEST(HostRun, SimTakenOutOfAReadyModemIsReported)
{
    CInstall install;
    // The quiet wait of 1000 ms is longer than the 900 ms before the SIM is removed, so the script
    // does not quit before the removal is reported.
    install.Write("out.json", R"({"modems": [{"deviceId": "A1010", "port": 5}],
      "timeline": [{"plug": 5}, {"after": 900, "removeSim": 5}],
      "script": ["wait ready", "wait quiet 1000", "status", "quit"]})");
    const RunResult run = install.Run({install.Dir() + "out.json"});
    SCOPED_TRACE(run.strOut + run.strErr);
    // Still 0: the device had become ready, and losing its SIM later does not make the run a
    // failed one.
    EXPECT_EQ(run.nExit, 0);
    EXPECT_TRUE(Contains(run.strOut, "event 20507 SIM_STATE: the SIM state changed (state 255, no SIM)"));
    EXPECT_TRUE(Contains(run.strOut, "notice 2 NO_SIM"));
    EXPECT_TRUE(Contains(run.strOut, "PIN state NO SIM"));
}

TEST(HostRun, VerboseShowsTheLogRecords)
{
    CInstall install;
    const RunResult run = install.Run({"--verbose", e2e::ExampleScenario("one-modem")});
    EXPECT_EQ(run.nExit, 0);
    // Log records go to the error stream, apart from the normal output; the example runs above,
    // made without --verbose, require that stream to be empty.
    EXPECT_TRUE(Contains(run.strErr, "log: ")) << run.strErr;
    // This record comes from the plug-in's shutdown, so the records have to be shown until the
    // very end of the run.
    EXPECT_TRUE(Contains(run.strErr, "Leave ~CDeviceMgrImpl!"));
}
