// What the host does when its input or its surroundings are wrong: a clear
// message, a non-zero exit, nothing started, never a crash.
#include <gtest/gtest.h>
#include <ostream>

#include <filesystem>

#include "E2eInstall.h"
#include "E2eProcess.h"
#include "TextSearch.h"

using namespace e2e;

namespace {

using testsupport::Contains;

// Nothing of the plug-in ran: no start line, no local device file, no settings.
void ExpectNothingStarted(const CInstall& install, const RunResult& run)
{
    // The start line in the output and the device file on disk are two independent traces, so a
    // start that shows in just one of them is still caught.
    EXPECT_FALSE(Contains(run.strOut, "loaded from"));
    EXPECT_FALSE(install.Exists("userdata/localdeviceinfo.xml"));
}

// One row of the table: the case name, the scenario text written to bad.json, and the part of the
// message that must point at the fault.
struct BadScenario {
    const char* pszName;
    const char* pszText;
    const char* pszPlace;
};

// GoogleTest prints a failing parameter through this operator; without it the struct would appear
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const BadScenario& c)
{
    return os << c.pszName;
}

} // namespace

class BadScenarioFile : public ::testing::TestWithParam<BadScenario> {};

// Each row runs in an installation of its own, so no file left by one case can affect the next.
TEST_P(BadScenarioFile, IsRefusedNamingThePlace)
{
    CInstall install;
    install.Write("bad.json", GetParam().pszText);
    const RunResult run = install.Run({install.Dir() + "bad.json"});
    // In these tests exit code 2 stands for bad input from the caller, such as arguments, scenario
    // or script, and 3 for trouble with the installation, the settings or the log.
    EXPECT_EQ(run.nExit, 2);
    // The file and the place are checked separately, so the text between them is free to change.
    EXPECT_TRUE(Contains(run.strErr, "scenario refused: " + install.Dir() + "bad.json")) << run.strErr;
    EXPECT_TRUE(Contains(run.strErr, GetParam().pszPlace)) << run.strErr;
    ExpectNothingStarted(install, run);
    // The shared helper looks at the output and the device file, so the settings file has to be
    // checked here.
    EXPECT_FALSE(install.Exists("home/settings.ini"));
}

// The places take two forms. Broken JSON is located by line: the stray comma comes after the first
// line break, hence "bad.json:2:". Well-formed JSON with wrong content is located by its path,
// with indexes from zero: for the duplicate port the second modem is blamed, as modems[1].
INSTANTIATE_TEST_SUITE_P(
    Cases, BadScenarioFile,
    ::testing::Values(BadScenario{"SyntaxError", "{\n\"modems\": [,\n\"timeline\": []}", "bad.json:2:"},
                      BadScenario{"UnknownKey", R"({"modems": [], "timeline": [], "speed": 1})", "speed: unknown key"},
                      BadScenario{"WrongType", R"({"modems": [{"deviceId": 5, "port": 5}], "timeline": []})",
                                  "modems[0].deviceId: expected a string, found number"},
                      BadScenario{
                          "DuplicatePort",
                          R"({"modems": [{"deviceId": "A", "port": 5}, {"deviceId": "B", "port": 5}], "timeline": []})",
                          "modems[1].port: duplicate port 5"},
                      BadScenario{"MissingField", R"({"modems": [{"deviceId": "A"}], "timeline": []})",
                                  "modems[0]: missing field \"port\""}),
    [](const ::testing::TestParamInfo<BadScenario>& info) { return std::string(info.param.pszName); });

TEST(HostFailure, MissingScenarioFile)
{
    CInstall install;
    // The file is never written, so the host meets a path that does not exist inside a directory
    // that does.
    const RunResult run = install.Run({install.Dir() + "nothing.json"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_TRUE(Contains(run.strErr, "nothing.json: cannot open the scenario file")) << run.strErr;
    ExpectNothingStarted(install, run);
}

TEST(HostFailure, BadScriptLineIsNamed)
{
    CInstall install;
    install.Write("script.txt", "wait ready\nfly\n");
    const RunResult run = install.Run({"--script", install.Dir() + "script.txt", ExampleScenario("one-modem")});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_TRUE(Contains(run.strErr, "script.txt:2: unknown command \"fly\"")) << run.strErr;
}

struct BadScript {
    const char* pszName;
    // The pointer also picks the set-up: null makes the test create a directory named script.txt,
    // anything else is written as the file's content.
    const char* pszContent; // null: a directory in the script's place
    const char* pszError;
};

// The case's name where GoogleTest shows the parameter.
void PrintTo(const BadScript& value, std::ostream* os)
{
    *os << value.pszName;
}

class BadScriptFile : public ::testing::TestWithParam<BadScript> {};

// A script that gives no commands is an error, not a silent switch to the
// keyboard.
TEST_P(BadScriptFile, IsRefusedBeforeAnythingStarts)
{
    CInstall install;
    // Both branches use the same path, so the command line below is identical for every row.
    if (GetParam().pszContent)
        install.Write("script.txt", GetParam().pszContent);
    else
        std::filesystem::create_directories(install.Dir() + "script.txt");
    const RunResult run = install.Run({"--script", install.Dir() + "script.txt", ExampleScenario("one-modem")});
    EXPECT_EQ(run.nExit, 2) << run.strOut << run.strErr;
    // pszError carries its own separator and is joined directly to the path. The directory row
    // therefore expects "script.txt: not a regular file", and the others "script.txt has no
    // commands".
    EXPECT_TRUE(Contains(run.strErr, install.Dir() + "script.txt" + GetParam().pszError)) << run.strErr;
    ExpectNothingStarted(install, run);
}

// The comment row mixes a comment, a blank line and a line of spaces, so all three must count as
// no command.
INSTANTIATE_TEST_SUITE_P(Cases, BadScriptFile,
                         ::testing::Values(BadScript{"Directory", nullptr, ": not a regular file"},
                                           BadScript{"Empty", "", " has no commands"},
                                           BadScript{"OnlyComments", "# nothing yet\n\n   \n", " has no commands"}),
                         [](const ::testing::TestParamInfo<BadScript>& info) {
                             return std::string(info.param.pszName);
                         });

TEST(HostFailure, UnknownArgument)
{
    CInstall install;
    const RunResult run = install.Run({"--frobnicate"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_TRUE(Contains(run.strErr, "unknown argument --frobnicate"));
}

// A command line that must be refused. The word SCENARIO in lstArgs stands for a real scenario
// path, which the test fills in when it runs.
struct BadCommandLine {
    const char* pszName;
    std::vector<std::string> lstArgs;
    const char* pszError;
};

// The case's name where GoogleTest shows the parameter.
void PrintTo(const BadCommandLine& value, std::ostream* os)
{
    *os << value.pszName;
}

class BadCommandLineArgs : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(BadCommandLineArgs, IsRefusedWithExit2)
{
    CInstall install;
    // GetParam returns a const reference, so the arguments are copied before the placeholders are
    // replaced.
    std::vector<std::string> args = GetParam().lstArgs;
    for (std::string& arg : args) {
        // Every match is replaced, not just the first: the row with two scenarios gets the same
        // valid path twice, so the refusal comes from the count and not from a missing file.
        if (arg == "SCENARIO")
            arg = ExampleScenario("one-modem");
    }
    const RunResult run = install.Run(args);
    EXPECT_EQ(run.nExit, 2) << run.strOut << run.strErr;
    EXPECT_TRUE(Contains(run.strErr, GetParam().pszError)) << run.strErr;
    ExpectNothingStarted(install, run);
}

// Zero lies just below the accepted range of 1 to 3600000, and it is given in the "--timeout=0"
// form while the next row uses two separate words. Rows that expect just an option name leave the
// rest of the wording open.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLineArgs,
    ::testing::Values(
        BadCommandLine{
            "MisspeltOptionGetsAHint", {"--jsn", "SCENARIO"}, "unknown argument --jsn (did you mean --json?)"},
        BadCommandLine{"TimeoutOutOfRange", {"--timeout=0", "SCENARIO"}, "--timeout takes milliseconds (1..3600000)"},
        BadCommandLine{"TimeoutNotANumber", {"--timeout", "soon", "SCENARIO"}, "--timeout"},
        BadCommandLine{"OptionWithoutItsValue", {"SCENARIO", "--script"}, "--script"},
        BadCommandLine{"TwoScenarios", {"SCENARIO", "SCENARIO"}, "one scenario only"},
        BadCommandLine{"ScenarioTwice", {"--scenario", "SCENARIO", "SCENARIO"}, "two scenarios given"}),
    [](const ::testing::TestParamInfo<BadCommandLine>& info) { return std::string(info.param.pszName); });

TEST(HostFailure, MissingPlugin)
{
    CInstall install;
    // The scenario itself is valid, so the missing module is the one thing left to fail on.
    install.Remove(kPluginFile);
    const RunResult run = install.Run({ExampleScenario("one-modem")});
    EXPECT_EQ(run.nExit, 3);
    EXPECT_TRUE(Contains(run.strErr, std::string("cannot find ") + kPluginFile + " in " + install.Dir())) << run.strErr;
    ExpectNothingStarted(install, run);
}

TEST(HostFailure, MissingDetectionModule)
{
    CInstall install;
    // The plug-in stays in place here, so the message has to name the detection module and not the
    // plug-in.
    install.Remove(kDetectFile);
    const RunResult run = install.Run({ExampleScenario("one-modem")});
    EXPECT_EQ(run.nExit, 3);
    EXPECT_TRUE(Contains(run.strErr, std::string("cannot find ") + kDetectFile + " in " + install.Dir())) << run.strErr;
    ExpectNothingStarted(install, run);
}

TEST(HostFailure, PluginThatIsNotAModule)
{
    CInstall install;
    // The file exists under the right name, which gets the host past the "cannot find" check and
    // on to the load itself.
    install.Write(kPluginFile, "this is not a shared library");
    const RunResult run = install.Run({ExampleScenario("one-modem")});
    EXPECT_EQ(run.nExit, 3);
    EXPECT_TRUE(Contains(run.strErr, "cannot load " + install.Dir() + kPluginFile)) << run.strErr;
    // The loader's own reason follows, not a guess of the host's.
    const std::string prefix = "cannot load " + install.Dir() + kPluginFile + ": ";
    const size_t at = run.strErr.find(prefix);
    // This must be an ASSERT: with npos the offset arithmetic below would wrap around and cut out
    // unrelated text.
    ASSERT_NE(at, std::string::npos) << run.strErr;
    // The reason runs from the end of the prefix to the end of the line. With at = 0, a prefix of
    // 40 characters and the newline at 70, it is the 30 characters from 40 on. Without a newline
    // the length is huge and substr stops at the end of the text.
    const std::string reason = run.strErr.substr(at + prefix.size(), run.strErr.find('\n', at) - at - prefix.size());
    EXPECT_FALSE(reason.empty()) << run.strErr;
#ifndef _WIN32
    // The 28 characters written above are fewer than an ELF header, so a loader may complain of
    // the length or of the format; both wordings are accepted.
    EXPECT_TRUE(Contains(reason, "ELF") || Contains(reason, "too short")) << reason;
#endif
}

TEST(HostFailure, DetectionModuleWithoutTheSimulator)
{
    CInstall install;
    // A loadable module that is not the simulator: the plug-in itself.
    install.Remove(kDetectFile);
    // copy_file throws if the target already exists, which is why the detection module is removed
    // first.
    std::filesystem::copy_file(install.Dir() + kPluginFile, install.Dir() + kDetectFile);
    const RunResult run = install.Run({ExampleScenario("one-modem")});
    EXPECT_EQ(run.nExit, 3);
    EXPECT_TRUE(Contains(run.strErr, "is not the simulated detection module")) << run.strErr;
}

TEST(HostFailure, SettingsFileThatCannotBeRead)
{
    CInstall install;
    // A directory gives an unreadable file on both platforms and, unlike file permissions, also
    // when the tests run as root.
    std::filesystem::create_directories(install.Settings()); // a directory where the file should be
    const RunResult run = install.Run({ExampleScenario("one-modem")});
    EXPECT_EQ(run.nExit, 3);
    EXPECT_TRUE(Contains(run.strErr, "cannot read the settings file " + install.Settings())) << run.strErr;
    ExpectNothingStarted(install, run);
}

TEST(HostFailure, MalformedSettingsFileIsNotOverwritten)
{
    CInstall install;
    const std::string text = "[system]\nthis line has no equals sign\n";
    install.Write("home/settings.ini", text);
    const RunResult run = install.Run({ExampleScenario("one-modem")});
    EXPECT_EQ(run.nExit, 3);
    EXPECT_TRUE(Contains(run.strErr, "settings.ini:2: expected key=value")) << run.strErr;
    // The whole text is compared, so even a rewrite that kept the bad line but changed anything
    // around it would fail.
    EXPECT_EQ(install.Read("home/settings.ini"), text);
}

TEST(HostFailure, OtherSettingsAreKept)
{
    CInstall install;
    install.Write("home/settings.ini", "[ui]\ntheme=dark\n");
    const RunResult run = install.Run({ExampleScenario("one-modem")});
    EXPECT_EQ(run.nExit, 0) << run.strOut << run.strErr;
    // The run adds its own devicename entry to a file that had no [system] section; the foreign
    // [ui] entry must survive that write.
    const std::string settings = install.Read("home/settings.ini");
    EXPECT_TRUE(Contains(settings, "theme=dark")) << settings;
    EXPECT_TRUE(Contains(settings, "devicename=A1010")) << settings;
}

TEST(HostFailure, ReadOnlySettingsDirectory)
{
    CInstall install;
#ifdef _WIN32
    // A directory cannot be made below a file.
    const std::string directory = install.Dir() + "RunInfo.ini\\dmp-e2e";
#else
    // /proc refuses new files even for root.
    const std::string directory = "/proc/dmp-e2e";
#endif
    // The log is given a usable path, so the settings directory is the one bad location on the
    // command line.
    const RunResult run = install.Run(
        {"--settings", directory + kSep + "settings.ini", "--log", install.Log(), ExampleScenario("one-modem")},
        std::string(), false);
    EXPECT_EQ(run.nExit, 3);
    EXPECT_TRUE(Contains(run.strErr, "cannot create the settings directory " + directory)) << run.strErr;
    ExpectNothingStarted(install, run);
}

TEST(HostFailure, FullLogDevice)
{
#ifdef _WIN32
    // Windows has no device that is always full; Wine reaches Linux's
    // through drive Z:.
    if (!RunningUnderWine())
        GTEST_SKIP() << "Windows has no always-full device to write the log to";
    const std::string full = "Z:\\dev\\full";
#else
    const std::string full = "/dev/full";
#endif
    // The installation is created after the possible skip, so a skipped run does not prepare one
    // for nothing.
    CInstall install;
    const RunResult run = install.Run({"--settings", install.Settings(), "--log", full, ExampleScenario("one-modem")},
                                      std::string(), false);
    EXPECT_EQ(run.nExit, 3);
    // The device can be opened and fails on writing, so the host must write to the log during
    // start-up to notice this before anything runs.
    EXPECT_TRUE(Contains(run.strErr, "cannot write the log file " + full + ": No space left on device")) << run.strErr;
    ExpectNothingStarted(install, run);
}

TEST(HostFailure, InstallationWithoutUserdataStillRuns)
{
    CInstall install;
    // This takes away the place of localdeviceinfo.xml, the file in which the other tests look for
    // the plug-in's trace.
    install.Remove("userdata");
    const RunResult run = install.Run({ExampleScenario("one-modem")});
    // Not being able to remember the choice is a warning and no failure, so the exit code stays
    // zero.
    EXPECT_EQ(run.nExit, 0) << run.strOut << run.strErr;
    EXPECT_TRUE(Contains(run.strOut, "the device choice will not be remembered"));
    EXPECT_FALSE(install.Exists("userdata")); // the plug-in never creates it
}
