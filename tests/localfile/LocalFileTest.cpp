#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "DeviceInfoList.h"
#include "DeviceMgrImpl.h"
#include "FakeDetectDev.h"
#include "MultiDevInfoMgr.h"
#include "OffLine.h"
#include "ParamNames.h"
#include "ProductCatalog.h"

using testsupport::FakeInstallDir;

namespace {

// Starts with the UTF-8 byte-order mark. The last hex escape ends at "<" because that is no hex
// digit; a letter from a to f in its place would be swallowed by the escape.
const std::string kHead = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<localdevice>\r\n";
const std::string kTail = "</localdevice>\r\n";
const char* const kFile = "userdata/localdeviceinfo.xml";

// Inserts the values as they are, without escaping, so it can only describe items whose values
// hold no markup characters.
std::string Item(const std::string& name, const std::string& id, const std::string& port, const std::string& flag)
{
    return "\t<item name=\"" + name + "\" id=\"" + id + "\" port=\"" + port + "\">" + flag + "</item>\r\n";
}

class LocalFileTest : public ::testing::Test {
protected:
    // Writing a dummy file brings the userdata folder into being, since saving refuses to create
    // it.
    void SetUp() override { m_dir.WriteFile("userdata/.keep", ""); }

    // Clears first so that one test can fill the list several times. The order given here is the
    // order in which a save writes the items.
    void Fill(const std::vector<std::pair<std::string, int>>& devices)
    {
        m_list.Clear();
        for (const auto& d : devices)
            m_list.AddDevice(d.first.c_str(), d.second, 0);
    }
    void WriteLocal(const std::string& items) { m_dir.WriteFile(kFile, kHead + items + kTail); }
    std::string ReadLocal() const { return m_dir.ReadFile(kFile); }

    FakeInstallDir m_dir{false};
    CDeviceInfo m_list;
};

} // namespace

TEST_F(LocalFileTest, WritesTheLayoutByteForByte)
{
    Fill({{"ABC", 3}, {"XYZ", 5}});
    // The current device is found without regard to letter case: "abc" marks "ABC". The id keeps
    // its case, while the name is written in lower case.
    ASSERT_TRUE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&m_list, "abc", 3));
    EXPECT_EQ(ReadLocal(), kHead + Item("abc", "ABC", "3", "1") + Item("xyz", "XYZ", "5", "0") + kTail);
}

// Name and port must both match; port 4 against 3 leaves the save successful but with no item
// marked.
TEST_F(LocalFileTest, TheSameNameOnAnotherPortMarksNothing)
{
    Fill({{"ABC", 3}, {"XYZ", 5}});
    ASSERT_TRUE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&m_list, "ABC", 4));
    EXPECT_EQ(ReadLocal(), kHead + Item("abc", "ABC", "3", "0") + Item("xyz", "XYZ", "5", "0") + kTail);
}

// The product id is looked up in the catalogue without regard to case and the name found is
// lowered. The "v1" is added only to the device that is also listed under devicewithvoice. A
// negative port goes through unchanged and still matches as current.
TEST_F(LocalFileTest, NamesComeFromTheCatalogueWithTheVoiceMark)
{
    m_dir.WriteFile("config/PluginsConfig.xml",
                    "<plixadoc><devicegroup><devices><item productid=\"a1010\" name=\"Acme A1010\"/>"
                    "<item productid=\"k7070\" name=\"Quuxcom K7070\"/></devices>"
                    "<devicewithvoice><item name=\"acme a1010\"/></devicewithvoice></devicegroup></plixadoc>");
    m_dir.WriteFile("SysSetting.xml", "<plixadoc><system><servicevoice>1</servicevoice></system></plixadoc>");
    Fill({{"A1010", 3}, {"K7070", -7}});
    ASSERT_TRUE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&m_list, "k7070", -7));
    EXPECT_EQ(ReadLocal(),
              kHead + Item("acme a1010v1", "A1010", "3", "0") + Item("quuxcom k7070", "K7070", "-7", "1") + kTail);
}

// No devices is not an error: the result is a valid file with an empty root.
TEST_F(LocalFileTest, AnEmptyListWritesAnEmptyFile)
{
    ASSERT_TRUE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&m_list, "abc", 3));
    EXPECT_EQ(ReadLocal(), kHead + kTail);
}

TEST_F(LocalFileTest, MarkupCharactersInIdsAreEscapedAndRoundTrip)
{
    // Written raw, this id would close its attribute and add a second item with id B and port 9.
    // It also holds a ready-made "&amp;", which must come back as those five characters and not as
    // "&".
    const std::string evil = "A\"/><item name=\"x\" id=\"B\" port=\"9\">1</item><x a=\"&amp;<>";
    Fill({{evil, 3}, {"Plain", 5}});
    ASSERT_TRUE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&m_list, evil, 3));
    const std::string text = ReadLocal();
    EXPECT_NE(text.find("id=\"A&quot;/&gt;&lt;item name=&quot;x&quot;"), std::string::npos) << text;
    EXPECT_NE(text.find(Item("plain", "Plain", "5", "0")), std::string::npos) << text;
    EXPECT_FALSE(CMultiDevInfoMgr::IsDeviceChoiceNeeded(&m_list)); // still exactly two items
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDeviceName(), ToLower(evil));
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDevicePort(), 3);
    // Each marking reads and rewrites the file, so escaping twice or not at all would spoil the
    // long id by the last read.
    EXPECT_TRUE(CMultiDevInfoMgr::MarkCurrentDevice("Plain", 5));
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDeviceName(), "plain");
    EXPECT_TRUE(CMultiDevInfoMgr::MarkCurrentDevice(evil, 3));
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDeviceName(), ToLower(evil));
}

TEST_F(LocalFileTest, LongIdsAreWrittenWhole)
{
    // A cut id would differ from the expected text, and would also no longer match the list, which
    // makes IsDeviceChoiceNeeded return true.
    for (size_t length : {100u, 127u, 400u}) {
        const std::string id(length, 'Q');
        Fill({{id, 3}, {"B", 5}});
        ASSERT_TRUE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&m_list, id, 3));
        EXPECT_EQ(ReadLocal(), kHead + Item(std::string(length, 'q'), id, "3", "1") + Item("b", "B", "5", "0") + kTail);
        EXPECT_FALSE(CMultiDevInfoMgr::IsDeviceChoiceNeeded(&m_list));
        EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDeviceName(), std::string(length, 'q'));
    }
}

TEST_F(LocalFileTest, OffLineModeKeepsTheFile)
{
    // Holds a device that is not in the list, so any write would change the file.
    WriteLocal(Item("old", "OLD", "1", "1"));
    const std::string before = ReadLocal();
    Fill({{"ABC", 3}});
    {
        CDeviceMgrImpl deviceMgr; // no detection module: only the switch is set
        deviceMgr.OffLine(true);
        EXPECT_TRUE(IsOffLine());
        EXPECT_TRUE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&m_list, "abc", 3));
        // Off-line, even a null list is reported as success, because the switch is looked at
        // before the list. On-line the same call returns false.
        EXPECT_TRUE(CMultiDevInfoMgr::SaveLocalDeviceInfo(nullptr, "abc", 3));
        // The switch outlives the manager object, so it has to be turned back before the scope
        // ends or the save below would be skipped as well.
        deviceMgr.OffLine(false);
    }
    EXPECT_EQ(ReadLocal(), before);
    EXPECT_TRUE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&m_list, "abc", 3));
    EXPECT_NE(ReadLocal(), before);
}

TEST_F(LocalFileTest, WriteFailuresReportFalse)
{
    Fill({{"ABC", 3}});
    EXPECT_FALSE(CMultiDevInfoMgr::SaveLocalDeviceInfo(nullptr, "abc", 3));
    // A directory where the file should be: the rename cannot complete.
    std::filesystem::create_directories(m_dir.Path() + kFile + "/x");
    EXPECT_FALSE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&m_list, "abc", 3));
    EXPECT_FALSE(CMultiDevInfoMgr::MarkCurrentDevice("ABC", 3));
    // A failed save or marking must not leave its temporary file behind.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path() + "userdata"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// A plain TEST, since the LocalFileTest fixture would create the very folder that has to be absent
// here.
TEST(LocalFileFolder, TheFolderIsNeverCreated)
{
    FakeInstallDir dir(false);
    CDeviceInfo list;
    list.AddDevice("ABC", 3, 0);
    EXPECT_FALSE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&list, "abc", 3));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "userdata"));
    EXPECT_FALSE(CMultiDevInfoMgr::MarkCurrentDevice("ABC", 3));
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDeviceName(), "");
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDevicePort(), -1);
}

// The file is the whole content, not just the items. The "-" is needed because an empty string
// already stands for a file that exists but is empty.
struct ReaderCase {
    const char* label;
    std::string file; // "-": no file
    std::string name;
    int port;
};

std::ostream& operator<<(std::ostream& os, const ReaderCase& c)
{
    return os << c.label;
}

// Takes the parameter through WithParamInterface because LocalFileTest already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class LocalFileReaders : public LocalFileTest, public ::testing::WithParamInterface<ReaderCase> {};

// The name comes from the id in lower case and not from the name attribute: the first row has name
// "a" and id "AbC", and reads as "abc".
TEST_P(LocalFileReaders, ReadTheFirstItemMarkedCurrent)
{
    if (GetParam().file != "-")
        m_dir.WriteFile(kFile, GetParam().file);
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDeviceName(), GetParam().name);
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDevicePort(), GetParam().port);
}

// Port -1 means that no item is marked, while 0 means that a marked item was found whose port is
// missing or does not start with a number. "12abc" gives 12. The mark must be exactly "1", so " 1"
// does not count, and only items directly under a localdevice root are looked at. The binary row
// passes its length of 5 because its first byte is a null, which would otherwise end the string at
// once.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalFileReaders,
    ::testing::Values(
        ReaderCase{"TwoMarked", kHead + Item("a", "AbC", "3", "1") + Item("b", "XYZ", "5", "1") + kTail, "abc", 3},
        ReaderCase{"SecondMarked", kHead + Item("a", "ABC", "3", "0") + Item("b", "XyZ", "5", "1") + kTail, "xyz", 5},
        ReaderCase{"NoneMarked", kHead + Item("a", "ABC", "3", "0") + kTail, "", -1},
        ReaderCase{"MarkedWithSpaces", kHead + Item("a", "ABC", "3", " 1") + kTail, "", -1},
        ReaderCase{"PortNotANumber", kHead + Item("a", "ABC", "port", "1") + kTail, "abc", 0},
        ReaderCase{"PortWithText", kHead + Item("a", "ABC", "12abc", "1") + kTail, "abc", 12},
        ReaderCase{"AttributesMissing", kHead + "<item>1</item>" + kTail, "", 0},
        ReaderCase{"OtherChildrenSkipped", "<localdevice><other>1</other><item id='Q' port='4'>1</item></localdevice>",
                   "q", 4},
        ReaderCase{"NestedItemsIgnored", "<localdevice><group><item id='Q' port='4'>1</item></group></localdevice>", "",
                   -1},
        ReaderCase{"OtherRoot", "<devices><item id='Q' port='4'>1</item></devices>", "", -1},
        ReaderCase{"Malformed", kHead + Item("a", "ABC", "3", "1"), "", -1}, ReaderCase{"Empty", "", "", -1},
        ReaderCase{"Binary", std::string("\0\xff\xfe\x01<", 5), "", -1}, ReaderCase{"NoFile", "-", "", -1}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.label); });

// A list of devices and the file it is compared with; needed tells whether the two disagree enough
// that the user has to choose.
struct ChoiceCase {
    const char* label;
    std::vector<std::pair<std::string, int>> devices;
    std::string file; // "-": no file
    bool needed;
};

std::ostream& operator<<(std::ostream& os, const ChoiceCase& c)
{
    return os << c.label;
}

class LocalFileChoice : public LocalFileTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(LocalFileChoice, ComparesTheFileWithTheList)
{
    Fill(GetParam().devices);
    if (GetParam().file != "-")
        m_dir.WriteFile(kFile, GetParam().file);
    EXPECT_EQ(CMultiDevInfoMgr::IsDeviceChoiceNeeded(&m_list), GetParam().needed);
}

// Built from kHead and kTail, so it must stay below them: objects in one source file are
// initialized in the order of their definitions.
const std::string kTwo = kHead + Item("abc", "ABC", "3", "0") + Item("xyz", "XYZ", "5", "1") + kTail;

// With fewer than two devices there is nothing to choose, even without a file. Otherwise the file
// must hold the same number of items, match each device and have one marked; the order does not
// matter. Ids are compared with letter case, and a port written "03" does not match 3. The
// malformed row loses its last 5 bytes, which leaves the closing tag cut off at "</localdevi".
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalFileChoice,
    ::testing::Values(ChoiceCase{"OneDevice", {{"ABC", 3}}, "-", false}, ChoiceCase{"NoDevice", {}, "-", false},
                      ChoiceCase{"SameDevicesMarked", {{"XYZ", 5}, {"ABC", 3}}, kTwo, false},
                      ChoiceCase{"NoFile", {{"ABC", 3}, {"XYZ", 5}}, "-", true},
                      ChoiceCase{"NoneMarked",
                                 {{"ABC", 3}, {"XYZ", 5}},
                                 kHead + Item("abc", "ABC", "3", "0") + Item("xyz", "XYZ", "5", "0") + kTail,
                                 true},
                      ChoiceCase{"ThreeDevicesTwoItems", {{"ABC", 3}, {"XYZ", 5}, {"QQQ", 7}}, kTwo, true},
                      ChoiceCase{"OtherLetterCase", {{"abc", 3}, {"XYZ", 5}}, kTwo, true},
                      ChoiceCase{"OtherPort", {{"ABC", 4}, {"XYZ", 5}}, kTwo, true},
                      ChoiceCase{"PortWrittenOtherwise",
                                 {{"ABC", 3}, {"XYZ", 5}},
                                 kHead + Item("abc", "ABC", "03", "1") + Item("xyz", "XYZ", "5", "0") + kTail,
                                 true},
                      ChoiceCase{"PortMissing",
                                 {{"ABC", 3}, {"XYZ", 5}},
                                 kHead + "<item id=\"ABC\">1</item>" + Item("xyz", "XYZ", "5", "0") + kTail,
                                 true},
                      ChoiceCase{"Malformed", {{"ABC", 3}, {"XYZ", 5}}, kTwo.substr(0, kTwo.size() - 5), true},
                      ChoiceCase{"Truncated", {{"ABC", 3}, {"XYZ", 5}}, kHead, true}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.label); });

// Marking one item also takes the mark from the other, so XYZ goes from 1 to 0.
TEST_F(LocalFileTest, MarkCurrentDeviceMarksTheMatchingItem)
{
    m_dir.WriteFile(kFile, kTwo);
    EXPECT_TRUE(CMultiDevInfoMgr::MarkCurrentDevice("ABC", 3));
    EXPECT_EQ(ReadLocal(), kHead + Item("abc", "ABC", "3", "1") + Item("xyz", "XYZ", "5", "0") + kTail);
}

// The id is listed but not with port 9, so the item is kept and its port rewritten from 3 to 9.
TEST_F(LocalFileTest, MarkCurrentDeviceMovesAListedDeviceToTheNewPort)
{
    m_dir.WriteFile(kFile, kTwo);
    EXPECT_TRUE(CMultiDevInfoMgr::MarkCurrentDevice("ABC", 9));
    EXPECT_EQ(ReadLocal(), kHead + Item("abc", "ABC", "9", "1") + Item("xyz", "XYZ", "5", "0") + kTail);
}

// Success means that the file was rewritten, not that a device was found: "abc" matches no item,
// yet XYZ loses its mark. SaveLocalDeviceInfo differs here, as it ignores letter case.
TEST_F(LocalFileTest, MarkCurrentDeviceForAnUnlistedNameClearsEveryMark)
{
    m_dir.WriteFile(kFile, kTwo);
    EXPECT_TRUE(CMultiDevInfoMgr::MarkCurrentDevice("abc", 3)); // letter case counts here
    EXPECT_EQ(ReadLocal(), kHead + Item("abc", "ABC", "3", "0") + Item("xyz", "XYZ", "5", "0") + kTail);
}

// "3x" reads as 3 and so counts as a match, which is why the port text stays as it was and is not
// replaced by "3".
TEST_F(LocalFileTest, MarkCurrentDeviceReadsThePortAsAtoiDoes)
{
    m_dir.WriteFile(kFile, kHead + Item("abc", "ABC", "3x", "0") + kTail);
    EXPECT_TRUE(CMultiDevInfoMgr::MarkCurrentDevice("ABC", 3));
    EXPECT_EQ(ReadLocal(), kHead + Item("abc", "ABC", "3x", "1") + kTail);
}

// The empty element gets both a port and the text "1". Nothing else is added: a file without
// byte-order mark and XML declaration stays without them.
TEST_F(LocalFileTest, MarkCurrentDeviceAddsAMissingPort)
{
    m_dir.WriteFile(kFile, "<localdevice><item id=\"ABC\"/></localdevice>");
    EXPECT_TRUE(CMultiDevInfoMgr::MarkCurrentDevice("ABC", 3));
    EXPECT_EQ(ReadLocal(), "<localdevice><item id=\"ABC\" port=\"3\">1</item></localdevice>");
}

// Covers an empty file, a cut one and a wrong root. The head takes 58 bytes, so 60 bytes end just
// after the tab and "<" of the first item.
TEST_F(LocalFileTest, MarkCurrentDeviceLeavesABrokenFileAlone)
{
    for (const std::string& broken : {std::string(), kTwo.substr(0, 60), std::string("<other/>")}) {
        m_dir.WriteFile(kFile, broken);
        EXPECT_FALSE(CMultiDevInfoMgr::MarkCurrentDevice("ABC", 3));
        EXPECT_EQ(ReadLocal(), broken);
    }
}

TEST_F(LocalFileTest, AHugeFileIsReadAndRewritten)
{
    std::string items;
    int n = 0;
    while (items.size() < 3u * 1024 * 1024) // far past any buffer, under the 4 MiB limit
        items += Item("n", "ID" + std::to_string(n++), "1", "0");
    // The only mark sits in the very last item, so a reader that stops early would find no current
    // device.
    items += Item("n", "LAST", "9", "1");
    WriteLocal(items);
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDeviceName(), "last");
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDevicePort(), 9);
    Fill({{"LAST", 9}, {"ID0", 1}});
    EXPECT_TRUE(CMultiDevInfoMgr::IsDeviceChoiceNeeded(&m_list)); // far more items than devices
    // Moves the mark from the last item to the first, which needs the whole file to be parsed and
    // written back.
    EXPECT_TRUE(CMultiDevInfoMgr::MarkCurrentDevice("ID0", 1));
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDeviceName(), "id0");
    // Nothing of the old items survives a save; the file shrinks to the two devices in the list.
    ASSERT_TRUE(CMultiDevInfoMgr::SaveLocalDeviceInfo(&m_list, "LAST", 9));
    EXPECT_EQ(ReadLocal(), kHead + Item("last", "LAST", "9", "1") + Item("id0", "ID0", "1", "0") + kTail);
}

// The readers give the same answers as for a missing file, and marking fails instead of replacing
// the folder.
TEST_F(LocalFileTest, AFolderInPlaceOfTheFileReadsAsMissing)
{
    std::filesystem::create_directories(m_dir.Path() + kFile);
    Fill({{"ABC", 3}, {"XYZ", 5}});
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDeviceName(), "");
    EXPECT_EQ(CMultiDevInfoMgr::ReadCurrentDevicePort(), -1);
    EXPECT_TRUE(CMultiDevInfoMgr::IsDeviceChoiceNeeded(&m_list));
    EXPECT_FALSE(CMultiDevInfoMgr::MarkCurrentDevice("ABC", 3));
}
