#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "FakeDetectDev.h"
#include "MarkupSTL.h"
#include "ParamNames.h"
#include "TestOs.h"

using testsupport::FakeInstallDir;

namespace {

std::string DataPath(const std::string& name)
{
    return testsupport::NativePath(std::string(DMP_SOURCE_DIR) + "/tests/markup/data/" + name);
}

// Binary mode keeps the \r\n pairs on Windows, without which the byte comparisons would prove
// little. A file that cannot be opened gives an empty string, so a test comparing two files should
// make sure that one of them has content.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class MarkupTest : public ::testing::Test {
protected:
    FakeInstallDir m_dir{false};
    // The name is appended directly, so Path() has to end with a separator.
    std::string Out(const std::string& name) const { return m_dir.Path() + name; }
};

} // namespace

// Loading and saving without an edit writes every byte back as it was.
class MarkupRoundTrip : public MarkupTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MarkupRoundTrip, SavesTheLoadedBytesUnchanged)
{
    const std::string original = ReadBytes(DataPath(GetParam()));
    ASSERT_FALSE(original.empty());
    CMarkupSTL xml;
    ASSERT_TRUE(xml.Load(DataPath(GetParam())));
    EXPECT_TRUE(xml.IsWellFormed());
    // Walking and reading do not count as edits.
    while (xml.FindElem(nullptr) && xml.IntoElem())
        xml.FindElem(nullptr);
    // The walk has left the position somewhere inside the document; the save must write the whole
    // text all the same.
    ASSERT_TRUE(xml.Save(Out("copy.xml")));
    EXPECT_EQ(ReadBytes(Out("copy.xml")), original);
}

INSTANTIATE_TEST_SUITE_P(Golden, MarkupRoundTrip, ::testing::Values("localdevice.xml", "odd.xml"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The file names contain a dot, while gtest accepts only letters,
                             // digits and underscores in the name of a parameterised test.
                             return testsupport::ParamName(info.param);
                         });

TEST_F(MarkupTest, MarkingAnItemChangesOnlyTheTwoTexts)
{
    CMarkupSTL xml;
    ASSERT_TRUE(xml.Load(DataPath("localdevice.xml")));
    ASSERT_TRUE(xml.FindElem("localdevice"));
    ASSERT_TRUE(xml.IntoElem());
    // Each FindElem() goes on from the current item and SetData() leaves the position there, so
    // every item is visited once. The item with id XYZ gets "1" and the others "0".
    while (xml.FindElem("item"))
        ASSERT_TRUE(xml.SetData(xml.GetAttrib("id") == "XYZ" ? "1" : "0"));
    ASSERT_TRUE(xml.Save(Out("marked.xml")));
    EXPECT_EQ(ReadBytes(Out("marked.xml")), ReadBytes(DataPath("localdevice_marked.xml")));
}

TEST_F(MarkupTest, EditsAreSplicedIntoAnOddlyFormattedDocument)
{
    CMarkupSTL xml;
    ASSERT_TRUE(xml.Load(DataPath("odd.xml")));
    ASSERT_TRUE(xml.FindElem("plixadoc"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindElem("devicegroup"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindElem("devices"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindElem("item"));
    EXPECT_TRUE(xml.SetAttrib("port", 7));
    EXPECT_TRUE(xml.SetData("new"));
    // The two edits before this changed the length of the text. The search must still continue
    // right behind the edited item.
    ASSERT_TRUE(xml.FindElem("item"));
    EXPECT_TRUE(xml.SetData("a<b>&\""));
    // Reading gives back the plain text although the file has to hold it escaped; the caller never
    // sees the references.
    EXPECT_EQ(xml.GetData(), "a<b>&\"");
    ASSERT_TRUE(xml.Save(Out("edited.xml")));
    EXPECT_EQ(ReadBytes(Out("edited.xml")), ReadBytes(DataPath("odd_edited.xml")));

    // The saved file reads back with the new values.
    CMarkupSTL back;
    ASSERT_TRUE(back.Load(Out("edited.xml")));
    back.FindElem("plixadoc");
    back.IntoElem();
    back.FindElem("devicegroup");
    back.IntoElem();
    back.FindElem("devices");
    back.IntoElem();
    back.FindElem("item");
    EXPECT_EQ(back.GetAttrib("port"), "7");
    EXPECT_EQ(back.GetData(), "new");
    back.FindElem("item");
    EXPECT_EQ(back.GetData(), "a<b>&\"");
}

TEST_F(MarkupTest, ReadsAttributesAndTextWithReferencesDecoded)
{
    CMarkupSTL xml;
    ASSERT_TRUE(xml.Load(DataPath("odd.xml")));
    xml.FindElem("plixadoc");
    EXPECT_EQ(xml.GetAttrib("version"), "2");
    // A missing attribute reads as an empty string and cannot be told from one that is present but
    // empty.
    EXPECT_EQ(xml.GetAttrib("missing"), "");
    EXPECT_EQ(xml.GetData(), ""); // it has child elements
    xml.IntoElem();
    xml.FindElem("devicegroup");
    xml.IntoElem();
    xml.FindElem("devices");
    xml.IntoElem();
    ASSERT_TRUE(xml.FindElem("item"));
    EXPECT_EQ(xml.GetAttrib("name"), "Modem & Co");
    EXPECT_EQ(xml.GetData(), "");
    ASSERT_TRUE(xml.FindElem("item"));
    EXPECT_EQ(xml.GetAttrib("name"), "it's");
    ASSERT_TRUE(xml.FindElem("item"));
    // Numeric references stay as the file writes them: texts are bytes of the ANSI code page.
    EXPECT_EQ(xml.GetAttrib("name"), "a&#65;&#x42;");
    EXPECT_EQ(xml.GetData(), "text > more<raw>");
}

// The comparison in place answers what GetAttrib and a comparison without
// regard to ASCII letter case answer.
TEST_F(MarkupTest, ComparesAttributesWithoutRegardToLetterCase)
{
    const struct {
        const char* attribute; // as the document writes it; null: none
        const char* text;
        bool equal;
    } cases[] = {
        {"ACME K300", "acme k300", true},
        {"acme k300", "ACME K300", true},
        {"ACME K300", "acme k30", false},
        {"ACME K30", "acme k300", false},
        {"ACME K300", "acme k301", false},
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {nullptr, "", true},
        {nullptr, "x", false},
        {"M&amp;Co", "m&co", true},
        {"M&amp;Co", "m&amp;co", false},
        {"M&amp;Co", "m&c", false},
        {"a&amp;", "A&", true},
        {"a&lt;b&gt;", "A<B>", true},
        {"&quot;q&apos;", "\"Q'", true},
        {"a&#65;", "A&#65;", true},
        {"a&#65;", "aa", false},
        {"&unknown;", "&UNKNOWN;", true},
        {"x&", "X&", true},
        {"\xC4", "\xE4", false},
        {"[", "{", false}, // '[' and '{' differ by 32, as letters do
    };
    for (const auto& c : cases) {
        CMarkupSTL xml(CMarkupSTL::kReadOnly);
        const std::string doc = c.attribute ? std::string("<r><e a=\"") + c.attribute + "\" z=\"1\"/></r>"
                                            : std::string("<r><e z=\"1\"/></r>");
        ASSERT_TRUE(xml.SetDoc(doc)) << doc;
        ASSERT_TRUE(xml.FindElem("r") && xml.IntoElem() && xml.FindElem("e"));
        EXPECT_EQ(xml.AttribEqualsNoCase("a", c.text), c.equal) << doc << " / " << c.text;
    }
    CMarkupSTL xml;
    ASSERT_TRUE(xml.SetDoc("<r a=\"1\"/>"));
    EXPECT_TRUE(xml.AttribEqualsNoCase("a", "")); // no main element: as GetAttrib, empty
    EXPECT_FALSE(xml.AttribEqualsNoCase("a", "1"));
    ASSERT_TRUE(xml.FindElem("r"));
    EXPECT_TRUE(xml.AttribEqualsNoCase("a", "1"));
    EXPECT_TRUE(xml.AttribEqualsNoCase(nullptr, ""));
}

// One search answers what FindElem and AttribEqualsNoCase answer in a loop:
// the next element of the name after the main position, the first match.
TEST_F(MarkupTest, FindsTheNextElementWhoseAttributeMatches)
{
    CMarkupSTL xml(CMarkupSTL::kReadOnly);
    ASSERT_TRUE(xml.SetDoc("<r>text<i id='A' n='1'/><o id='b' n='2'/><i n='3'/><i id='B' n='4'/>"
                           "<![CDATA[i]]><i id='M&amp;C' n='5'/><i id='b' n='6'/></r>"));
    ASSERT_TRUE(xml.FindElem("r") && xml.IntoElem());
    const struct {
        const char* name;
        const char* attrib;
        const char* text;
        const char* found; // n of the element found; null: none, the position stays
    } steps[] = {
        {"i", "id", "b", "4"},         // "o" has another name; the next "i" has no id
        {"i", "id", "b", "6"},         // after the main position
        {"i", "id", "b", nullptr},     // none after it: stays at 6
        {"i", "n", "6", nullptr},      // not the main element itself
        {nullptr, "id", "b", nullptr}, // any name, but after the main position
    };
    for (const auto& step : steps) {
        EXPECT_EQ(xml.FindElemWithAttribNoCase(step.name, step.attrib, step.text), step.found != nullptr) << step.text;
        EXPECT_EQ(xml.GetAttrib("n"), step.found ? step.found : "6") << step.text;
    }
    xml.ResetMainPos();
    const struct {
        const char* name;
        const char* attrib;
        const char* text;
        const char* found;
    } fromStart[] = {
        {"i", "id", "a", "1"},     {"i", "id", "m&c", "5"}, {"i", "id", "", "3"},         {nullptr, "id", "B", "2"},
        {"o", "id", "a", nullptr}, {"i", nullptr, "", "1"}, {"i", nullptr, "x", nullptr}, {"x", "id", "a", nullptr},
    };
    for (const auto& c : fromStart) {
        xml.ResetMainPos();
        EXPECT_EQ(xml.FindElemWithAttribNoCase(c.name, c.attrib, c.text), c.found != nullptr) << c.text;
        EXPECT_EQ(xml.GetAttrib("n"), c.found ? c.found : "") << c.text;
    }
}

TEST_F(MarkupTest, PositionStaysWhenNothingIsFound)
{
    CMarkupSTL xml;
    ASSERT_TRUE(xml.SetDoc("<r><a n='1'/><b/><a n='2'/></r>"));
    EXPECT_FALSE(xml.IntoElem());  // no main position yet
    EXPECT_FALSE(xml.OutOfElem()); // already at the top
    ASSERT_TRUE(xml.FindElem("r"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindElem("a"));
    EXPECT_EQ(xml.GetAttrib("n"), "1");
    ASSERT_TRUE(xml.FindElem("a"));
    EXPECT_EQ(xml.GetAttrib("n"), "2");
    EXPECT_FALSE(xml.FindElem("a"));
    EXPECT_EQ(xml.GetAttrib("n"), "2");
    // The only b stands before the second a. ResetMainPos() puts the search back to the start of
    // the same level, and then it is found.
    EXPECT_FALSE(xml.FindElem("b")); // the search goes on after the main position
    xml.ResetMainPos();
    ASSERT_TRUE(xml.FindElem("b"));
    ASSERT_TRUE(xml.OutOfElem());
    // Going out makes r the main element again. It has no attribute n, so the value of the inner a
    // must not show through.
    EXPECT_EQ(xml.GetAttrib("n"), "");
    EXPECT_FALSE(xml.FindElem("r")); // one root only
}

TEST_F(MarkupTest, EditsNeedAMainElementWithoutChildElements)
{
    CMarkupSTL xml;
    ASSERT_TRUE(xml.SetDoc("<r><a>x</a></r>"));
    // Without a main position both edits are refused. Once r is found only SetData() still fails,
    // since replacing the text would drop the child element; attributes can be changed.
    EXPECT_FALSE(xml.SetData("y"));
    EXPECT_FALSE(xml.SetAttrib("p", 1));
    ASSERT_TRUE(xml.FindElem("r"));
    EXPECT_FALSE(xml.SetData("y")); // r has a child element
    EXPECT_TRUE(xml.SetAttrib("p", -12));
    EXPECT_EQ(xml.GetAttrib("p"), "-12");
    ASSERT_TRUE(xml.Save(Out("r.xml")));
    EXPECT_EQ(ReadBytes(Out("r.xml")), "<r p=\"-12\"><a>x</a></r>");
}

TEST_F(MarkupTest, SettingAnAttributeTwiceKeepsOneValue)
{
    CMarkupSTL xml;
    ASSERT_TRUE(xml.SetDoc("<r port='1' x=\"2\" ></r>"));
    ASSERT_TRUE(xml.FindElem("r"));
    xml.SetAttrib("port", 5);
    xml.SetAttrib("port", 6);
    xml.SetAttrib("y", 3);
    xml.SetData("");
    ASSERT_TRUE(xml.Save(Out("r.xml")));
    // A changed value keeps the quotes it had, so port stays in single ones. A new attribute gets
    // double quotes and goes behind the last one, before the blank that was there. Empty data does
    // not turn the element into a short tag.
    EXPECT_EQ(ReadBytes(Out("r.xml")), "<r port='6' x=\"2\" y=\"3\" ></r>");
}

struct BadDoc {
    const char* label;
    std::string text;
};

// Makes gtest print the label in a failure message in place of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const BadDoc& d)
{
    return os << d.label;
}

class MarkupBadInput : public MarkupTest, public ::testing::WithParamInterface<BadDoc> {};

TEST_P(MarkupBadInput, FailsToLoadWithoutHarm)
{
    m_dir.WriteFile("bad.xml", GetParam().text);
    CMarkupSTL xml;
    // Either step may turn the document down: it can fail to load, or load and be reported as not
    // well formed. The test does not fix which.
    EXPECT_FALSE(xml.Load(Out("bad.xml")) && xml.IsWellFormed());
    // The unclosed document does contain an item, yet it must not be reachable. The reads below
    // then run without a position and give empty strings.
    EXPECT_FALSE(xml.FindElem("localdevice") && xml.IntoElem() && xml.FindElem("item"));
    EXPECT_EQ(xml.GetAttrib("id"), "");
    EXPECT_EQ(xml.GetData(), "");
    EXPECT_FALSE(xml.SetData("1"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkupBadInput,
    ::testing::Values(BadDoc{"empty", ""}, BadDoc{"blank", " \r\n\t"}, BadDoc{"truncated", "<localdevice><item id=\"a"},
                      BadDoc{"unclosed", "<localdevice><item>1</item>"}, BadDoc{"mismatched", "<localdevice></item>"},
                      BadDoc{"binary", std::string("\x00\x01\xff\xfe<\x00l\x00", 8)}, BadDoc{"text only", "just text"}),
    [](const ::testing::TestParamInfo<BadDoc>& info) {
        // Turns "text only" into "text_only", as a blank is not allowed in a test name.
        std::string name = info.param.label;
        for (char& c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

TEST_F(MarkupTest, MissingFileDoesNotLoad)
{
    CMarkupSTL xml;
    EXPECT_FALSE(xml.Load(Out("none.xml")));
    EXPECT_FALSE(xml.IsWellFormed());
}

TEST_F(MarkupTest, HugeDocumentLoadsAndRoundTrips)
{
    std::string text = "<localdevice>\r\n";
    const std::string line = "\t<item name=\"n\" id=\"ID-0123456789\" port=\"3\">0</item>\r\n";
    // Lines are added until the text passes 3 * 1024 * 1024 = 3145728 bytes, so it ends at most
    // one line and the closing tag above that.
    while (text.size() < 3u * 1024 * 1024) // far past any buffer, under the 4 MiB limit
        text += line;
    text += "</localdevice>\r\n";
    m_dir.WriteFile("huge.xml", text);
    CMarkupSTL xml;
    ASSERT_TRUE(xml.Load(Out("huge.xml")));
    ASSERT_TRUE(xml.FindElem("localdevice"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindElem("item"));
    ASSERT_TRUE(xml.SetData("1"));
    ASSERT_TRUE(xml.Save(Out("huge.xml")));
    std::string expected = text;
    // find() stops at the first ">0<", which belongs to the first item, the only one edited.
    expected.replace(expected.find(">0<"), 3, ">1<");
    EXPECT_EQ(ReadBytes(Out("huge.xml")), expected);
}

TEST_F(MarkupTest, FailedSaveKeepsTheOldFileAndLeavesNoTemporary)
{
    CMarkupSTL xml;
    ASSERT_TRUE(xml.SetDoc("<a/>"));
    EXPECT_FALSE(xml.Save(Out("no/such/folder/a.xml")));
    // A directory in the way of the rename: the write cannot complete.
    std::filesystem::create_directories(Out("target.xml/inside"));
    EXPECT_FALSE(xml.Save(Out("target.xml")));
    EXPECT_TRUE(std::filesystem::is_directory(Out("target.xml")));
    // A failed save has to remove what it wrote on the way, so no entry with .tmp in its path may
    // be left in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();

    m_dir.WriteFile("old.xml", "<old/>");
    CMarkupSTL bad;
    EXPECT_FALSE(bad.SetDoc("<new>"));
    EXPECT_EQ(ReadBytes(Out("old.xml")), "<old/>");
}

TEST_F(MarkupTest, SetDocAndSaveWriteTheTextAsGiven)
{
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<a>\r\n\t<b x=\"&amp;&quot;\">1</b>\r\n</a>\r\n";
    CMarkupSTL xml;
    ASSERT_TRUE(xml.SetDoc(text));
    ASSERT_TRUE(xml.Save(Out("a.xml")));
    EXPECT_EQ(ReadBytes(Out("a.xml")), text);
    ASSERT_TRUE(xml.Save(Out("a.xml"))); // replacing an existing file
    EXPECT_EQ(ReadBytes(Out("a.xml")), text);
}

TEST_F(MarkupTest, AReadOnlyDocumentReadsAlikeAndRefusesEdits)
{
    CMarkupSTL xml(CMarkupSTL::kReadOnly);
    ASSERT_TRUE(xml.Load(DataPath("odd.xml")));
    ASSERT_TRUE(xml.FindElem("plixadoc") && xml.IntoElem() && xml.FindElem("devicegroup") && xml.IntoElem() &&
                xml.FindElem("devices") && xml.IntoElem() && xml.FindElem("item"));
    EXPECT_EQ(xml.GetAttrib("productid"), "A1010");
    EXPECT_EQ(xml.GetAttrib("name"), "Modem & Co");
    EXPECT_FALSE(xml.SetData("1"));
    EXPECT_FALSE(xml.SetAttrib("port", 1));
    EXPECT_FALSE(xml.Save(Out("copy.xml")));
    EXPECT_FALSE(std::filesystem::exists(Out("copy.xml")));
    // A failed load does not use up the object: it takes a new document right after.
    EXPECT_FALSE(xml.Load(Out("missing.xml")));
    EXPECT_TRUE(xml.SetDoc("<a b='c'/>"));
    EXPECT_TRUE(xml.FindElem("a"));
    EXPECT_EQ(xml.GetAttrib("b"), "c");
}

// Text with a NUL cannot be written into a document (the saved file would end
// at it and no longer load): it is refused and the element keeps its content.
TEST_F(MarkupTest, DataWithANulIsRefusedAndTheFileStaysLoadable)
{
    CMarkupSTL xml;
    ASSERT_TRUE(xml.SetDoc("<r><item>0</item></r>"));
    ASSERT_TRUE(xml.FindElem("r"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindElem("item"));
    // The explicit length of 3 matters. Built from the literal alone, the string would end at the
    // NUL and SetData() would just get "1".
    EXPECT_FALSE(xml.SetData(std::string("1\0x", 3)));
    EXPECT_EQ(xml.GetData(), "0");
    ASSERT_TRUE(xml.Save(Out("r.xml")));
    EXPECT_EQ(ReadBytes(Out("r.xml")), "<r><item>0</item></r>");
    CMarkupSTL again;
    EXPECT_TRUE(again.Load(Out("r.xml")));
}
