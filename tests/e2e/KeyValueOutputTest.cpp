// --key-value (-K): the JSON records as "key : value" lines for scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "E2eInstall.h"
#include "KeyValueText.h"

using namespace e2e;

TEST(KeyValueText, FlattensRecords)
{
    // The expected texts fix the layout. "v", "t", "type" and "text" come first, the other keys
    // alphabetically, whatever their order in the input. Keys are padded to the longest in the
    // record: "devices.value[1].port" has 21 characters, so "devices.length" with 14 gets seven
    // more spaces. Array elements count from 1, and an empty array leaves only its length line.
    const struct {
        const char* pszName;
        const char* pszRecord; // JSON
        const char* pszLines;
    } cases[] = {
        {"FixedKeysFirst", R"({"type": "ready", "v": 1, "port": 5, "t": 0.5, "text": "up", "ready": true})",
         "v     : 1\n"
         "t     : 0.5\n"
         "type  : ready\n"
         "text  : up\n"
         "port  : 5\n"
         "ready : true\n"},
        {"NullIsTwoDashes", R"({"type": "error", "line": null})", "type : error\nline : --\n"},
        {"ArraysAndObjects", R"({"devices": [{"port": 5, "id": "A1"}, {"port": 6, "id": "B2"}], "e": []})",
         "devices.length        : 2\n"
         "devices.value[1].id   : A1\n"
         "devices.value[1].port : 5\n"
         "devices.value[2].id   : B2\n"
         "devices.value[2].port : 6\n"
         "e.length              : 0\n"},
        {"StringsStayOnTheirLine", R"({"text": "commands:\n  list \"x\""})", "text : commands:\\n  list \\\"x\\\"\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::KeyValueLines(nlohmann::json::parse(c.pszRecord)), c.pszLines) << c.pszName;
    // Bytes that are not UTF-8 are replaced, as in the JSON output.
    EXPECT_EQ(host::KeyValueLines(nlohmann::json{{"name", std::string("A\xff")}}), "name : A\xef\xbf\xbd\n");
}

TEST(KeyValueOutput, EveryRecordIsABlockOfLines)
{
    CInstall install;
    const RunResult run = install.Run({"-K", ExampleScenario("one-modem")});
    ASSERT_EQ(run.nExit, 0) << run.strOut << run.strErr;
    // Blocks of "key : value" lines, each ended by a blank line.
    std::vector<std::vector<std::string>> blocks(1);
    std::istringstream in(run.strOut);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back(); // Windows' text-mode output
        if (line.empty()) {
            // A blank line closes the current block and opens the next, so output that ends
            // properly leaves one empty block at the back, which is checked and removed after the
            // loop.
            blocks.emplace_back();
            continue;
        }
        EXPECT_NE(line.find(" : "), std::string::npos) << line;
        blocks.back().push_back(line);
    }
    ASSERT_TRUE(blocks.back().empty()) << "the output does not end with a blank line";
    blocks.pop_back();
    ASSERT_GT(blocks.size(), 3u) << run.strOut;
    bool ready = false;
    for (const std::vector<std::string>& block : blocks) {
        // ASSERT, because the first four lines are indexed below. It also catches two blank lines
        // in a row, which would leave an empty block.
        ASSERT_GE(block.size(), 4u) << run.strOut;
        // The space after the key is part of the comparison, so a longer key that merely begins
        // with "v" does not pass.
        EXPECT_EQ(block[0].substr(0, 2), "v ") << block[0];
        EXPECT_EQ(block[1].substr(0, 2), "t ") << block[1];
        EXPECT_EQ(block[2].substr(0, 5), "type ") << block[2];
        EXPECT_EQ(block[3].substr(0, 5), "text ") << block[3];
        // The first " : " starts at the last padding space, so adding 3 lands on the value: "type
        // : ready" gives "ready".
        const std::string type = block[2].substr(block[2].find(" : ") + 3);
        if (type != "ready")
            continue;
        ready = true;
        // Whole lines are compared, padding included: "cardType", with 8 characters, has to be the
        // longest key of this record. A longer key added to it would shift every line and fail
        // here.
        for (const char* line : {"port     : 5", "ready    : true", "cardType : 2"})
            EXPECT_NE(std::find(block.begin(), block.end(), line), block.end()) << line << "\n" << run.strOut;
    }
    EXPECT_TRUE(ready) << run.strOut;
    // Both indexes hold because more than three blocks, each of at least four lines, were asserted
    // above.
    const std::vector<std::string>& last = blocks.back();
    EXPECT_EQ(last[2], "type     : expectation") << run.strOut; // beside "expected"
}

TEST(KeyValueOutput, GoesWithoutJson)
{
    CInstall install;
    const RunResult run = install.Run({"-K", "-J", ExampleScenario("one-modem")});
    // The refusal is looked for on the error stream as plain text, unlike the start-up errors
    // under --json alone, which are records on standard output.
    EXPECT_EQ(run.nExit, 2);
    EXPECT_NE(run.strErr.find("--json and --key-value go one at a time"), std::string::npos) << run.strErr;
}
