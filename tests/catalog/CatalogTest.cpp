/*
 * Checks the product names that GetProductName and GetProductNameWithVoice give for a device id,
 * along with the file paths and string helpers behind them. Most tests put a FakeInstallDir in
 * place, write config/PluginsConfig.xml (names and voice lists) and SysSetting.xml (the voice
 * switch) into it, and compare the answers. A name comes back lower-cased, and an id that is not
 * found gives the id itself in lower case. Several tests rewrite the files between lookups,
 * because an answer must follow the bytes on disk and not an earlier read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FakeDetectDev.h"
#include "ParamNames.h"
#include "Platform/ExePath.h"
#include "Platform/TextConv.h"
#include "PlatformTestHooks.h"
#include "ProductCatalog.h"
#include "TestOs.h"

using testsupport::FakeInstallDir;

namespace {

// Nearly every entry here sets up one case: an item outside devicegroup, an id listed twice, an
// item without a name, and names in a second devices list and a second group. The voice lists
// spell their names in another letter case than the items do. "second devices" and "group two"
// stand only in later voice lists, which are expected not to count.
const char* const kCatalogue = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                               "<plixadoc>\r\n"
                               "  <other><devices><item productid=\"hidden\" name=\"Not Read\"/></devices></other>\r\n"
                               "  <devicegroup>\r\n"
                               "    <devices>\r\n"
                               "      <item productid=\"A1010\" name=\"Acme A1010\"/>\r\n"
                               "      <item productid=\"noname\"/>\r\n"
                               "      <item productid=\"A1010\" name=\"Second Entry\"/>\r\n"
                               "    </devices>\r\n"
                               "    <devices>\r\n"
                               "      <item productid=\"second\" name=\"Second Devices\"/>\r\n"
                               "    </devices>\r\n"
                               "    <devicewithvoice>\r\n"
                               "      <item name=\"acme a1010\"/>\r\n"
                               "      <item name=\"VoiceOnly\"/>\r\n"
                               "    </devicewithvoice>\r\n"
                               "    <devicewithvoice><item name=\"second devices\"/></devicewithvoice>\r\n"
                               "  </devicegroup>\r\n"
                               "  <devicegroup>\r\n"
                               "    <devices><item productid=\"G2\" name=\"Group Two\"/></devices>\r\n"
                               "    <devicewithvoice><item name=\"group two\"/></devicewithvoice>\r\n"
                               "  </devicegroup>\r\n"
                               "</plixadoc>\r\n";

// The value goes in unescaped, so it must hold no markup characters. The sibling element with 1
// ahead of it shows that the switch is found by its element name: with a value of 0, a reader
// taking the first child would see 1.
std::string VoiceSetting(const std::string& value)
{
    return "<plixadoc><system><other>1</other><servicevoice>" + value + "</servicevoice></system></plixadoc>";
}

// GoogleTest builds a new fixture object for each test, so changes one test makes to the catalogue
// do not reach the next. Only the catalogue is written here; SysSetting.xml is left to the tests
// that need it.
class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir.WriteFile("config/PluginsConfig.xml", kCatalogue); }
    FakeInstallDir m_dir{false};
};

} // namespace

struct NameCase {
    const char* device;
    const char* expected;
};

// GoogleTest prints a parameter through this operator. The quotes keep the empty device visible in
// a failure message.
std::ostream& operator<<(std::ostream& os, const NameCase& c)
{
    return os << "\"" << c.device << "\"";
}

// CatalogTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ProductNames : public CatalogTest, public ::testing::WithParamInterface<NameCase> {};

// The first lookup of new bytes walks the file and a later one of the same
// bytes answers from their index: each round answers alike.
TEST_P(ProductNames, LooksUpTheProductName)
{
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(GetProductName(GetParam().device), GetParam().expected) << "round " << round;
}

// An item that is listed without a name gives an empty string, while an id that is not listed
// gives itself in lower case: "NoName" becomes "", "Hidden" becomes "hidden". The two outcomes
// must stay apart.
INSTANTIATE_TEST_SUITE_P(Cases, ProductNames,
                         ::testing::Values(NameCase{"A1010", "acme a1010"},        // first match wins
                                           NameCase{"a1010", "acme a1010"},        // any letter case
                                           NameCase{"SECOND", "second devices"},   // second "devices"
                                           NameCase{"g2", "group two"},            // second "devicegroup"
                                           NameCase{"NoName", ""},                 // no name attribute
                                           NameCase{"Hidden", "hidden"},           // outside devicegroup
                                           NameCase{"ABC-Unknown", "abc-unknown"}, // not listed
                                           NameCase{"", ""}),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             // GoogleTest wants test names that are unique and made of letters,
                             // digits and underscores. The empty device and "ABC-Unknown" do not
                             // qualify as they stand, so the device goes through ParamName.
                             return testsupport::ParamName(info.param.device);
                         });

struct VoiceCase {
    const char* label;
    const char* device;
    // The whole text of the file, held as a std::string because VoiceSetting returns a temporary;
    // a const char* into it would dangle once the case is built.
    std::string setting; // "-": no SysSetting.xml
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const VoiceCase& c)
{
    return os << c.label;
}

class VoiceNames : public CatalogTest, public ::testing::WithParamInterface<VoiceCase> {};

// The mark "v1" needs both conditions: the switch reads as a nonzero number, and the resulting
// name stands in the first voice list of the first group. The list is compared with the name and
// not with the id, so "A1010" first becomes "acme a1010" and then matches.
TEST_P(VoiceNames, AppendsTheVoiceMarkWhenTheServiceIsOn)
{
    if (GetParam().setting != "-")
        m_dir.WriteFile("SysSetting.xml", GetParam().setting);
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(GetProductNameWithVoice(GetParam().device), GetParam().expected) << "round " << round;
}

// VOICEONLY has no item, so its name is the fallback "voiceonly"; that still matches "VoiceOnly"
// in the list and gives "voiceonlyv1". In the Malformed case the 1 is present, yet a document that
// is not well formed counts as switched off.
INSTANTIATE_TEST_SUITE_P(
    Cases, VoiceNames,
    ::testing::Values(VoiceCase{"VoiceOn", "A1010", VoiceSetting("1"), "acme a1010v1"},
                      VoiceCase{"VoiceOff", "A1010", VoiceSetting("0"), "acme a1010"},
                      VoiceCase{"NumberWithText", "A1010", VoiceSetting("3 lines"), "acme a1010v1"},
                      VoiceCase{"NotANumber", "A1010", VoiceSetting("on"), "acme a1010"},
                      VoiceCase{"NoElement", "A1010", "<plixadoc><system/></plixadoc>", "acme a1010"},
                      VoiceCase{"NoSystem", "A1010", "<plixadoc/>", "acme a1010"},
                      VoiceCase{"NoFile", "A1010", "-", "acme a1010"},
                      VoiceCase{"Malformed", "A1010", "<plixadoc><system><servicevoice>1", "acme a1010"},
                      VoiceCase{"NotInCatalogueButInVoiceList", "VOICEONLY", VoiceSetting("1"), "voiceonlyv1"},
                      VoiceCase{"NotAVoiceProduct", "g2", VoiceSetting("1"), "group two"},
                      VoiceCase{"SecondVoiceListIgnored", "second", VoiceSetting("1"), "second devices"},
                      VoiceCase{"Unknown", "XyZ", VoiceSetting("1"), "xyz"}),
    [](const ::testing::TestParamInfo<VoiceCase>& info) { return std::string(info.param.label); });

class VoiceSettingValues : public CatalogTest {};

TEST_F(VoiceSettingValues, ReadsTheSwitchAsAtoiDoes)
{
    // As with atoi, leading blanks are skipped and reading stops at the first character that is no
    // digit: " 2abc" gives 2, "abc" and "" give 0, and "-1" is nonzero and so on. The expected
    // states alternate, so an answer kept from the previous file would fail at the next case.
    const struct {
        const char* value;
        bool on;
    } cases[] = {{"1", true}, {"0", false}, {" 2abc", true}, {"abc", false}, {"-1", true}, {"", false}};
    for (const auto& c : cases) {
        m_dir.WriteFile("SysSetting.xml", VoiceSetting(c.value));
        EXPECT_EQ(GetProductNameWithVoice("A1010"), c.on ? "acme a1010v1" : "acme a1010") << c.value;
    }
}

// The voice switch is on throughout, which shows that without a usable catalogue there is no voice
// list to match and no mark is added.
TEST(CatalogFiles, MissingOrBrokenCatalogueGivesTheLowerCasedName)
{
    FakeInstallDir dir(false);
    dir.WriteFile("SysSetting.xml", VoiceSetting("1"));
    EXPECT_EQ(GetProductName("A1010"), "a1010");
    EXPECT_EQ(GetProductNameWithVoice("A1010"), "a1010");
    // An empty file, unclosed elements, bytes that are no XML, and a well-formed document with a
    // different root all have to end in the same fallback as a missing file.
    for (const char* broken : {"", "<plixadoc><devicegroup>", "\x01\x02\xff", "<other/>"}) {
        dir.WriteFile("config/PluginsConfig.xml", broken);
        EXPECT_EQ(GetProductName("A1010"), "a1010");
        EXPECT_EQ(GetProductNameWithVoice("A1010"), "a1010");
    }
}

TEST(CatalogFiles, AFolderInPlaceOfTheCatalogueGivesTheLowerCasedName)
{
    FakeInstallDir dir(false);
    // Writing a file below this path makes PluginsConfig.xml itself a folder. On POSIX systems
    // opening a folder for reading can succeed and only the read fails, so a successful open is
    // not enough to go by.
    dir.WriteFile("config/PluginsConfig.xml/inside", "");
    dir.WriteFile("SysSetting.xml/inside", "");
    EXPECT_EQ(GetProductName("A1010"), "a1010");
    EXPECT_EQ(GetProductNameWithVoice("A1010"), "a1010");
}

TEST(CatalogFiles, PathsLieBesideTheExecutable)
{
    FakeInstallDir dir(false);
    std::string expected = dir.Path();
    // Path() ends with a separator and GetExeDirA() does not, so code joining a file name to the
    // latter has to add one.
    expected.pop_back(); // without the trailing separator
    EXPECT_EQ(GetExeDirA(), expected);
    EXPECT_EQ(PluginsConfigPath(), dir.Path() + "config" + platform::kPathSeparatorA + "PluginsConfig.xml");
    EXPECT_EQ(SysSettingPath(), dir.Path() + "SysSetting.xml");
}

// The ids share their first four characters, so a lookup that compares a prefix or a shortened key
// would mix them up. "A101", "A101A" and "A10190" are a shorter, a sibling and a longer id, none
// of them listed, and must fall back to themselves. The names "acme k308" and "acme k309" also
// differ only at the end, and just the second is in the voice list.
TEST(CatalogIds, IdsThatDifferOnlyInTheirLastCharacterKeepTheirOwnNames)
{
    FakeInstallDir dir(false);
    dir.WriteFile("config/PluginsConfig.xml",
                  "<plixadoc><devicegroup>\r\n"
                  "  <devices>\r\n"
                  "    <item productid=\"A1010\" name=\"Acme Zero\"/><item productid=\"A1011\" name=\"Acme One\"/>\r\n"
                  "    <item productid=\"A1012\" name=\"Acme Two\"/><item productid=\"A1013\" name=\"Acme Three\"/>\r\n"
                  "    <item productid=\"A1014\" name=\"Acme Four\"/><item productid=\"A1015\" name=\"Acme Five\"/>\r\n"
                  "    <item productid=\"A1016\" name=\"Acme Six\"/><item productid=\"A1017\" name=\"Acme Seven\"/>\r\n"
                  "    <item productid=\"A1018\" name=\"Acme K308\"/><item productid=\"A1019\" name=\"Acme K309\"/>\r\n"
                  "  </devices>\r\n"
                  "  <devicewithvoice><item name=\"acme k309\"/></devicewithvoice>\r\n"
                  "</devicegroup></plixadoc>\r\n");
    dir.WriteFile("SysSetting.xml", VoiceSetting("1"));
    const struct {
        const char* device;
        const char* name;
        const char* withVoice;
    } cases[] = {
        {"A1010", "acme zero", "acme zero"},
        {"a1011", "acme one", "acme one"},
        {"A1012", "acme two", "acme two"},
        {"a1013", "acme three", "acme three"},
        {"A1014", "acme four", "acme four"},
        {"a1015", "acme five", "acme five"},
        {"A1016", "acme six", "acme six"},
        {"a1017", "acme seven", "acme seven"},
        {"A1018", "acme k308", "acme k308"},
        {"a1019", "acme k309", "acme k309v1"},
        {"A101", "a101", "a101"},
        {"A101A", "a101a", "a101a"},
        {"A10190", "a10190", "a10190"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetProductName(c.device), c.name) << c.device;
        EXPECT_EQ(GetProductNameWithVoice(c.device), c.withVoice) << c.device;
    }
}

// The bytes above 127 must pass unchanged. In Latin-1, \xC4 and \xE4 are the two cases of one
// letter, so a mapping that followed such a locale would alter them.
TEST(CatalogStrings, MapsOnlyAsciiLetters)
{
    EXPECT_EQ(ToLower("AbC-19_\xC4z"), "abc-19_\xC4z");
    EXPECT_EQ(ToUpper("AbC-19_\xE4z"), "ABC-19_\xE4Z");
    EXPECT_EQ(ToLower(""), "");
}

TEST(CatalogStrings, ComparesWithoutRegardToLetterCase)
{
    // The result is exactly -1, 0 or 1, not merely a number of the right sign. The "[" case fixes
    // the folding direction: "[" lies between "A" and "a" in ASCII, so folding to upper case would
    // give 1 instead of -1.
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {{"abc", "ABC", 0}, {"abd", "ABC", 1}, {"ABC", "abd", -1}, {"", "", 0},
                 {"ab", "abc", -1}, {"b", "Abc", 1},   {"[", "a", -1}}; // '[' < 'a' once lower-cased
    for (const auto& c : cases)
        EXPECT_EQ(CompareNoCase(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(CatalogFiles, AHugeCatalogueIsReadWhole)
{
    FakeInstallDir dir(false);
    std::string text = "<plixadoc><devicegroup><devices>\r\n";
    int n = 0;
    while (text.size() < 3u * 1024 * 1024) // far past any buffer, under the 4 MiB limit
        text += "<item productid=\"ID" + std::to_string(n++) + "\" name=\"Name\"/>\r\n";
    // The item searched for comes last, so a read that stops early would miss it, and the closing
    // tags with it.
    text += "<item productid=\"LAST\" name=\"The Last\"/></devices></devicegroup></plixadoc>";
    dir.WriteFile("config/PluginsConfig.xml", text);
    EXPECT_EQ(GetProductName("last"), "the last");
    EXPECT_EQ(GetProductNameWithVoice("ID7"), "name");
    EXPECT_EQ(GetProductName("nothere"), "nothere");
}

TEST(CatalogFiles, EveryLookupSeesTheFileAsItIsNow)
{
    FakeInstallDir dir(false);
    const std::string first = "<plixadoc><devicegroup><devices><item productid=\"A\" name=\"One\"/>"
                              "</devices></devicegroup></plixadoc>";
    std::string second = first;
    // With equal lengths the file size cannot reveal the change, and writes this close together
    // may also share a time stamp; the content has to decide.
    second.replace(second.find("One"), 3, "Two"); // same length, other bytes
    dir.WriteFile("config/PluginsConfig.xml", first);
    EXPECT_EQ(GetProductName("a"), "one");
    dir.WriteFile("config/PluginsConfig.xml", second);
    EXPECT_EQ(GetProductName("a"), "two");
    dir.WriteFile("config/PluginsConfig.xml", first);
    EXPECT_EQ(GetProductName("a"), "one");
    // A broken file and then a removed one must both drop the name found earlier, and a good file
    // written afterwards must bring a name back.
    dir.WriteFile("config/PluginsConfig.xml", "<plixadoc>");
    EXPECT_EQ(GetProductName("a"), "a");
    std::filesystem::remove(dir.Path() + "config/PluginsConfig.xml");
    EXPECT_EQ(GetProductName("a"), "a");
    dir.WriteFile("config/PluginsConfig.xml", second);
    EXPECT_EQ(GetProductName("A"), "two");
}

TEST(CatalogFiles, LookupsFromSeveralThreadsWhileTheFileChanges)
{
    FakeInstallDir dir(false);
    const std::string one = "<plixadoc><devicegroup><devices><item productid=\"A\" name=\"One\"/>"
                            "</devices></devicegroup></plixadoc>";
    const std::string two = "<plixadoc><devicegroup><devices><item productid=\"A\" name=\"Two\"/>"
                            "</devices></devicegroup></plixadoc>";
    dir.WriteFile("config/PluginsConfig.xml", one);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    // The readers only count wrong answers; the check is made once, on the main thread, after they
    // have ended.
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop) {
                const std::string name = GetProductNameWithVoice("A");
                // A file caught half written reads as unusable: the device name.
                if (name != "one" && name != "two" && name != "a")
                    ++bad;
            }
        });
    // i = 0 writes "two" over the initial "one", so the content changes from the first write on.
    for (int i = 0; i < 200; ++i)
        dir.WriteFile("config/PluginsConfig.xml", i % 2 ? one : two);
    // The threads use stop and bad by reference and must be joined before these go out of scope;
    // destroying a thread that is still joinable would also end the program.
    stop = true;
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(bad.load(), 0);
}

namespace {
// Replaces the last occurrence of what, which has to be present: otherwise rfind gives npos and
// replace throws std::out_of_range.
std::string Replaced(std::string text, const std::string& what, const std::string& by)
{
    return text.replace(text.rfind(what), what.size(), by);
}
} // namespace

// Each file in turn, each looked up twice (the first lookup of new bytes and
// one of the same bytes again): a file cut short, grown, shrunk far below a
// larger one read before, or replaced by one of the same size is seen.
TEST(CatalogFiles, EveryChangeOfSizeOrBytesIsSeen)
{
    FakeInstallDir dir(false);
    dir.WriteFile("SysSetting.xml", VoiceSetting("1"));
    const std::string small = "<plixadoc><devicegroup><devices><item productid=\"A\" name=\"Small\"/>"
                              "</devices><devicewithvoice><item name=\"small\"/></devicewithvoice></devicegroup>"
                              "</plixadoc>";
    std::string large = "<plixadoc><devicegroup><devices>";
    // The current length serves as the id's number; it grows with each item, so no filler id
    // repeats.
    while (large.size() < 200000)
        large += "<item productid=\"B" + std::to_string(large.size()) + "\" name=\"Filler\"/>";
    large += "<item productid=\"A\" name=\"Large\"/></devices></devicegroup></plixadoc>";
    // Unusable texts stand between good ones, so a name left over from the step before would show.
    // The small text lists its name for voice and gives "smallv1"; the large one has no voice list
    // and stays "large" although the switch is on.
    const struct {
        std::string text;
        const char* name;
        const char* withVoice;
    } steps[] = {
        {small, "small", "smallv1"},
        {small.substr(0, small.size() - 1), "a", "a"}, // cut short: no longer well formed
        {small, "small", "smallv1"},
        {large, "large", "large"},
        {small, "small", "smallv1"},
        {Replaced(large, "</devices>", "</devicez>"), "a", "a"}, // same size, not well formed
        {large, "large", "large"},
        {small + "\r\n", "small", "smallv1"}, // one byte more
    };
    for (const auto& step : steps) {
        dir.WriteFile("config/PluginsConfig.xml", step.text);
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(GetProductName("a"), step.name) << step.text.size() << " round " << round;
            EXPECT_EQ(GetProductNameWithVoice("A"), step.withVoice) << step.text.size() << " round " << round;
        }
    }
}

// The executable's name is asked at every call: each new name gives its own
// directory at once, and a name without a separator gives none.
TEST(CatalogFiles, TheDirectoryFollowsTheExecutablesName)
{
    // The same path comes back after a different one and after a bare name, so a directory
    // remembered from the first call or from the previous name would be caught.
    const struct {
        std::wstring file;
        std::string directory;
    } cases[] = {
        {testsupport::HostPath(L"/opt/acme/host"), platform::WideToUtf8(testsupport::HostPath(L"/opt/acme"))},
        {testsupport::HostPath(L"/opt/other/bin/host"), platform::WideToUtf8(testsupport::HostPath(L"/opt/other/bin"))},
        {testsupport::HostPath(L"/opt/acme/host"), platform::WideToUtf8(testsupport::HostPath(L"/opt/acme"))},
        {L"host", ""},
        {testsupport::HostPath(L"/opt/acme/host"), platform::WideToUtf8(testsupport::HostPath(L"/opt/acme"))},
    };
    for (const auto& c : cases) {
        platform::SetExecutableFileNameForTest(c.file);
        EXPECT_EQ(GetExeDirA(), c.directory) << platform::WideToUtf8(c.file);
        EXPECT_EQ(GetExeDirA(), c.directory) << platform::WideToUtf8(c.file);
    }
    // The name is process-wide, so the last case's path must not stay set for tests that run
    // afterwards.
    platform::SetExecutableFileNameForTest(std::wstring());
}
