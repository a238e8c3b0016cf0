// Numeric character references are kept as they stand; running out of memory
// while a file is read goes to the caller.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

#include "AllocFailure.h"
#include "FakeDetectDev.h"
#include "MarkupSTL.h"

namespace {

// Allocations of at least this many bytes fail while it lives.
class FailLargeAllocations : public testsupport::ScopedAllocFault {
public:
    explicit FailLargeAllocations(size_t from) : ScopedAllocFault(Plan(from)) {}

private:
    // Static because it runs while the base class is being constructed, before this object exists.
    static testsupport::AllocFaultPlan Plan(size_t from)
    {
        testsupport::AllocFaultPlan plan;
        plan.bFailLater = true;
        plan.nMinSize = from;
        return plan;
    }
};

TEST(MarkupReferences, NumericReferencesStayAsTheyStand)
{
    struct Case {
        const char* doc;
        const char* attrib;
        const char* data;
    };
    // Named references are decoded, numeric ones are not, whether valid or not: 1114112 is
    // 0x110000, one past the last Unicode code point, and stays like the rest. Decoding happens
    // once only, so "&amp;#65;" reads as "&#65;" and goes no further.
    const Case cases[] = {
        {"<r a=\"&#233;\">&#xE9;</r>", "&#233;", "&#xE9;"},
        {"<r a=\"x&#0;y\">&#1114112;</r>", "x&#0;y", "&#1114112;"},
        {"<r a=\"&amp;#65;\">&lt;&#65;&gt;</r>", "&#65;", "<&#65;>"},
        {"<r a=\"&#;&#x;\">&unknown;</r>", "&#;&#x;", "&unknown;"},
    };
    for (const Case& c : cases) {
        CMarkupSTL xml;
        ASSERT_TRUE(xml.SetDoc(c.doc)) << c.doc;
        ASSERT_TRUE(xml.FindElem("r"));
        EXPECT_EQ(xml.GetAttrib("a"), c.attrib) << c.doc;
        EXPECT_EQ(xml.GetData(), c.data) << c.doc;
    }
}

TEST(MarkupReferences, ATextWithAReferenceRoundTrips)
{
    testsupport::FakeInstallDir dir(false);
    const std::string path = dir.Path() + "r.xml";
    CMarkupSTL xml;
    ASSERT_TRUE(xml.SetDoc("<r><i>0</i></r>"));
    xml.FindElem("r");
    xml.IntoElem();
    xml.FindElem("i");
    ASSERT_TRUE(xml.SetData("&#65;"));
    ASSERT_TRUE(xml.Save(path));
    CMarkupSTL back;
    ASSERT_TRUE(back.Load(path));
    back.FindElem("r");
    back.IntoElem();
    back.FindElem("i");
    // The five characters that were set come back, not the letter A.
    EXPECT_EQ(back.GetData(), "&#65;");
}

TEST(MarkupMemory, RunningOutOfMemoryWhileReadingGoesToTheCaller)
{
    testsupport::FakeInstallDir dir(false);
    const std::string path = dir.Path() + "big.xml";
    const std::string doc = "<r>" + std::string(1 << 20, 'x') + "</r>";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(doc.data(), 1, doc.size(), f);
        std::fclose(f);
    }
    std::string bytes;
    {
        // The document is a little over 1 MiB, so a buffer for all of it exceeds the limit of
        // 524288 bytes and fails, while small allocations still work. The block ends the fault
        // before the file is read again.
        FailLargeAllocations fail(512 * 1024);
        EXPECT_THROW(ReadWholeFile(path, bytes), std::bad_alloc);
        CMarkupSTL xml;
        EXPECT_THROW(xml.Load(path), std::bad_alloc);
    }
    // With memory the same file reads whole.
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes, doc);
    // A missing file is still only a false answer.
    EXPECT_FALSE(ReadWholeFile(dir.Path() + "missing.xml", bytes));
}

TEST(MarkupMemory, ASaveThatRunsOutOfMemoryLeavesTheOldFileAndNoTemporaryOne)
{
    testsupport::FakeInstallDir dir(false);
    const std::string path = dir.Path() + "r.xml";
    dir.WriteFile("r.xml", "<r><i>0</i></r>");
    // Pass n lets the n-th allocation inside Save() fail, so every point of failure gets its turn.
    // The loop ends with the first pass in which nothing failed, because Save() then needed fewer
    // than n allocations.
    for (uint64_t n = 1;; ++n) {
        CMarkupSTL xml;
        ASSERT_TRUE(xml.Load(path));
        xml.FindElem("r");
        xml.IntoElem();
        xml.FindElem("i");
        ASSERT_TRUE(xml.SetData("1"));
        uint64_t failed = 0;
        // Stays false if Save() throws, so the check below then expects the old text.
        bool saved = false;
        {
            testsupport::AllocFaultPlan plan;
            plan.nFailAt = n;
            testsupport::ScopedAllocFault fault(plan);
            try {
                saved = xml.Save(path);
            } catch (const std::bad_alloc&) {
            }
            // Taken before the block ends, as the counter goes with the fault object. Reading the
            // file and listing the folder happen after it, so the test's own allocations do not
            // fail.
            failed = fault.Failed();
        }
        const std::string text = dir.ReadFile("r.xml");
        EXPECT_EQ(text, saved ? "<r><i>1</i></r>" : "<r><i>0</i></r>") << "allocation " << n;
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir.Path())))
            files += entry.is_regular_file();
        ASSERT_EQ(files, 1) << "allocation " << n << ": a temporary file was left";
        if (failed == 0)
            break;
        // A save may succeed although an allocation failed, and then the file holds the new text.
        // Every pass has to start from the old one.
        dir.WriteFile("r.xml", "<r><i>0</i></r>");
    }
}

} // namespace
