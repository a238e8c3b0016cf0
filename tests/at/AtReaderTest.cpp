// The line reader and the sorting of a modem's lines into answers, final
// result codes and unsolicited result codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AtLineReader.h"
#include "AtReply.h"

using atdev::AtFinal;
using atdev::CAtExchange;
using atdev::CAtLineReader;

namespace {

// These tests need no port: they follow bytes by hand through the stages of reading an answer.
// Feed takes bytes in pieces of any size and Next hands out finished lines until it returns false,
// which this helper uses to drain the reader. ParseFinal recognises the lines that end an answer.
// CAtExchange takes lines one at a time, keeps those of the answer, passes unsolicited ones to the
// caller's list and returns true once the answer is complete.
std::vector<std::string> Lines(CAtLineReader& reader)
{
    std::vector<std::string> lines;
    std::string line;
    while (reader.Next(line))
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(AtLineReader, SplitsOnCrAndLfAndDropsEmptyLines)
{
    CAtLineReader reader;
    // The blank lines between CR LF pairs must vanish, and a bare LF must end a line just as CR LF
    // does.
    const std::string bytes = "\r\nACME K300\r\n\r\nOK\r\n\n+CREG: 1\n";
    reader.Feed(bytes.data(), bytes.size());
    EXPECT_EQ(Lines(reader), (std::vector<std::string>{"ACME K300", "OK", "+CREG: 1"}));
}

TEST(AtLineReader, JoinsALineCutAcrossReads)
{
    CAtLineReader reader;
    // The cuts fall inside a value and inside "OK". Nothing may come out before a line end has
    // been seen, so the first drain is empty.
    reader.Feed("+CPIN: SI", 9);
    EXPECT_TRUE(Lines(reader).empty());
    reader.Feed("M PIN\r\nO", 8);
    reader.Feed("K\r\n", 3);
    EXPECT_EQ(Lines(reader), (std::vector<std::string>{"+CPIN: SIM PIN", "OK"}));
}

TEST(AtLineReader, DiscardsALineLongerThanTheLimitAndKeepsTheNext)
{
    CAtLineReader reader;
    // 1024 characters, line end not counted, is the longest line kept. At 1025 the whole line is
    // dropped rather than cut short, and reading resumes at the next line.
    const std::string longest(1024, 'x');
    const std::string tooLong(1025, 'y');
    const std::string bytes = longest + "\r\n" + tooLong + "\r\nOK\r\n";
    reader.Feed(bytes.data(), bytes.size());
    const std::vector<std::string> lines = Lines(reader);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], longest);
    EXPECT_EQ(lines[1], "OK");
    EXPECT_EQ(reader.Discarded(), 1);
}

TEST(AtLineReader, AnEndlessLineNeverGrowsTheBuffer)
{
    CAtLineReader reader;
    const std::string chunk(4096, 'z');
    for (int i = 0; i < 1000; ++i)
        reader.Feed(chunk.data(), chunk.size());
    // About 4 MB without a line end count as one discarded line, not one per chunk. This first LF
    // ends it, so the OK behind it is kept.
    reader.Feed("\nOK\n", 4);
    EXPECT_EQ(Lines(reader), (std::vector<std::string>{"OK"}));
    EXPECT_EQ(reader.Discarded(), 1);
}

TEST(AtFinalCodes, ParsesTheFinalResultCodes)
{
    struct Case {
        const char* line;
        bool final;
        AtFinal kind;
        int code;
    };
    const Case cases[] = {
        {"OK", true, AtFinal::Ok, 0},
        {"ERROR", true, AtFinal::Error, 0},
        {"+CME ERROR: 16", true, AtFinal::CmeError, 16},
        {"+CME ERROR:10", true, AtFinal::CmeError, 10},
        {"+CME ERROR: 262", true, AtFinal::CmeError, 262},
        {"+CMS ERROR: 310", true, AtFinal::CmsError, 310},
        {"+CME ERROR: 99999999999", true, AtFinal::CmeError, 100},
        {"+CME ERROR: no such text", true, AtFinal::CmeError, 100},
        {"+CME ERROR: ", true, AtFinal::CmeError, 100},
        {"OKAY", false, AtFinal::None, 0},
        {"+CPIN: READY", false, AtFinal::None, 0},
        {"ERRORS", false, AtFinal::None, 0},
    };
    for (const Case& c : cases) {
        AtFinal kind = AtFinal::None;
        int code = -1;
        EXPECT_EQ(atdev::ParseFinal(c.line, kind, code), c.final) << c.line;
        if (c.final) {
            EXPECT_EQ(kind, c.kind) << c.line;
            EXPECT_EQ(code, c.code) << c.line;
        }
    }
}

// A modem told AT+CMEE=2, or one that ignores AT+CMEE=1, gives its errors as
// text: each is read as its number, whatever the letter case.
TEST(AtFinalCodes, ReadsVerboseErrorsAsTheirNumbers)
{
    const struct {
        const char* line;
        int code;
    } cases[] = {
        {"+CME ERROR: phone failure", 0},
        {"+CME ERROR: operation not allowed", 3},
        {"+CME ERROR: operation not supported", 4},
        {"+CME ERROR: SIM not inserted", 10},
        {"+CME ERROR: sim not inserted", 10},
        {"+CME ERROR: SIM PIN required", 11},
        {"+CME ERROR: SIM PUK required", 12},
        {"+CME ERROR: SIM failure", 13},
        {"+CME ERROR: SIM busy", 14},
        {"+CME ERROR: SIM wrong", 15},
        {"+CME ERROR: incorrect password", 16},
        {"+CME ERROR: Incorrect Password", 16},
        {"+CME ERROR:INCORRECT PASSWORD  ", 16},
        {"+CME ERROR: SIM PIN2 required", 17},
        {"+CME ERROR: SIM PUK2 required", 18},
        {"+CME ERROR: invalid characters in text string", 25},
        {"+CME ERROR: no network service", 30},
        {"+CME ERROR: network personalization PIN required", 40},
        {"+CME ERROR: incorrect parameters", 50},
        {"+CME ERROR: Incorrect parameters", 50},
        {"+CME ERROR: unknown", 100},
        {"+CME ERROR: SIM blocked", 262},
        {"+CME ERROR: incorrect passwordx", 100},
        {"+CME ERROR: SIM", 100},
    };
    for (const auto& c : cases) {
        AtFinal kind = AtFinal::None;
        int code = -1;
        ASSERT_TRUE(atdev::ParseFinal(c.line, kind, code)) << c.line;
        EXPECT_EQ(kind, AtFinal::CmeError) << c.line;
        EXPECT_EQ(code, c.code) << c.line;
    }
}

// A modem left in V0 ends its answers with numbers until it is set to words.
TEST(AtFinalCodes, ReadsNumericResultCodesOnlyWhenTheyMayCome)
{
    const struct {
        const char* line;
        bool final;
        AtFinal kind;
    } cases[] = {
        {"0", true, AtFinal::Ok},     {"4", true, AtFinal::Error}, {"3", true, AtFinal::Error},
        {"7", true, AtFinal::Error},  {"1", false, AtFinal::None}, {"2", false, AtFinal::None},
        {"00", false, AtFinal::None}, {"9", false, AtFinal::None}, {"OK", true, AtFinal::Ok},
    };
    for (const auto& c : cases) {
        AtFinal kind = AtFinal::None;
        int code = -1;
        EXPECT_EQ(atdev::ParseFinal(c.line, kind, code, atdev::ResultForm::NumericToo), c.final) << c.line;
        if (c.final)
            EXPECT_EQ(kind, c.kind) << c.line;
        // In words only, a lone number is an information line.
        if (std::string(c.line) != "OK")
            EXPECT_FALSE(atdev::ParseFinal(c.line, kind, code)) << c.line;
    }
}

TEST(AtExchange, KeepsUnsolicitedCodesApartFromTheAnswer)
{
    CAtExchange exchange("AT+CGMM", "");
    std::vector<std::string> urcs;
    // The first line is the modem's echo of the command and must end up in neither list. Text
    // without a known unsolicited form, such as the model name, belongs to the answer.
    const char* lines[] = {"AT+CGMM", "+CPIN: SIM PIN", "ACME K300", "RING", "OK"};
    bool done = false;
    for (const char* line : lines)
        done = exchange.OnLine(line, urcs);
    EXPECT_TRUE(done);
    EXPECT_TRUE(exchange.Reply().IsOk());
    EXPECT_EQ(exchange.Reply().lstLines, (std::vector<std::string>{"ACME K300"}));
    EXPECT_EQ(urcs, (std::vector<std::string>{"+CPIN: SIM PIN", "RING"}));
}

TEST(AtExchange, TakesItsOwnPrefixedLinesAndLeavesOthers)
{
    // The prefix decides here: a +CPIN line is now the answer, though the same code counts as
    // unsolicited when no prefix is given. Unknown codes like +XVENDOR also go to the unsolicited
    // list.
    CAtExchange exchange("AT+CPIN?", "+CPIN");
    std::vector<std::string> urcs;
    EXPECT_FALSE(exchange.OnLine("+CREG: 2", urcs));
    EXPECT_FALSE(exchange.OnLine("+CPIN: SIM PUK", urcs));
    EXPECT_FALSE(exchange.OnLine("+XVENDOR: 1", urcs));
    EXPECT_TRUE(exchange.OnLine("OK", urcs));
    std::string value;
    ASSERT_TRUE(exchange.Reply().Find("+CPIN", value));
    EXPECT_EQ(value, "SIM PUK");
    EXPECT_EQ(urcs, (std::vector<std::string>{"+CREG: 2", "+XVENDOR: 1"}));
}

TEST(AtReplyFind, TakesOnlyLinesThatStartWithThePrefix)
{
    const struct {
        std::vector<std::string> lines;
        bool found;
        const char* value;
    } cases[] = {
        {{"INFO +CSQ: 9"}, false, ""},
        {{"INFO +CSQ: 9", "+CSQ: 21,99"}, true, "21,99"},
        {{" +CSQ: 9"}, false, ""},
        {{"+CSQ: 9", "+CSQ: 12,0"}, true, "9"}, // the first line counts
        {{"+CSQ:  17,3"}, true, "17,3"},
        {{"+CSQ"}, true, ""},
        {{"+CS"}, false, ""},
    };
    for (const auto& c : cases) {
        atdev::AtReply reply;
        reply.lstLines = c.lines;
        std::string value = "untouched";
        EXPECT_EQ(reply.Find("+CSQ", value), c.found) << c.lines.back();
        EXPECT_EQ(value, c.found ? std::string(c.value) : std::string("untouched")) << c.lines.back();
    }
}

TEST(AtExchange, EndsOnAnErrorWithItsNumberAndIgnoresLaterLines)
{
    CAtExchange exchange("AT+CPIN=\"1111\"", "");
    std::vector<std::string> urcs;
    EXPECT_TRUE(exchange.OnLine("+CME ERROR: 16", urcs));
    // Once finished, the exchange keeps returning true, and a late OK does not replace the error.
    EXPECT_TRUE(exchange.OnLine("OK", urcs));
    EXPECT_TRUE(exchange.Reply().IsCme(16));
}
