// The --json output follows its documented schema, record by record, for
// every example scenario and for the records only commands and failures
// produce; start-up errors are records too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "E2eInstall.h"
#include "JsonSchemaCheck.h"

using namespace e2e;
using nlohmann::json;

namespace {

// A missing or malformed schema file makes the parse throw, which fails the test that called this.
// A static whose initialiser throws stays uninitialised, so the next call reads the file again;
// after one success every test shares the parsed document.
const json& Schema()
{
    static const json schema = [] {
        std::ifstream in(std::filesystem::path(DMP_E2E_DOCS) / "json-output.schema.json");
        return json::parse(in);
    }();
    return schema;
}

// Every line of the output is a record valid under the schema; the types seen.
std::set<std::string> ExpectValidRecords(const std::string& output)
{
    std::set<std::string> types;
    std::istringstream lines(output);
    std::string line;
    int number = 0;
    // A blank line counts as a bad record, since an empty string is not JSON. A carriage return
    // left by text-mode output does no harm: JSON takes it as white space.
    while (std::getline(lines, line)) {
        ++number;
        // With exceptions turned off, a bad line yields a discarded value, so it is reported with
        // its number and the lines after it are still checked.
        const json record = json::parse(line, nullptr, false);
        EXPECT_FALSE(record.is_discarded()) << "line " << number << " is not JSON: " << line;
        // Reading a member of a discarded value would throw and end the test before the remaining
        // lines are seen.
        if (record.is_discarded())
            continue;
        std::string error;
        // The checks here are EXPECT because ASSERT returns without a value, which does not
        // compile in a function that returns the set.
        EXPECT_TRUE(ValidateJson(Schema(), record, error)) << "line " << number << ": " << error << "\n" << line;
        // The default 0 makes a record without "v" fail here as well.
        EXPECT_EQ(record.value("v", 0), 1) << line; // the schema version
        types.insert(record.value("type", std::string()));
    }
    return types;
}

} // namespace

class ExampleJsonOutput : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleJsonOutput, EveryRecordFollowsTheSchema)
{
    CInstall install;
    const RunResult run = install.Run({"--json", ExampleScenario(GetParam())});
    const std::set<std::string> types = ExpectValidRecords(run.strOut);
    // Empty output passes the line-by-line check with no types at all, so this is what proves that
    // the run wrote records from beginning to end.
    EXPECT_TRUE(types.count("start") && types.count("summary")) << run.strOut;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleJsonOutput, ::testing::ValuesIn(ExampleScenarioNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // gtest takes only letters, digits and underscores in these names, so
                             // "one-modem" becomes "one_modem". Two scenarios that differ only in
                             // punctuation would collide, and gtest refuses duplicate names.
                             std::string name = info.param;
                             for (char& c : name) {
                                 // isalnum is undefined for negative values, which a plain char
                                 // can hold.
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

TEST(JsonOutput, RecordsOfCommandsFollowTheSchema)
{
    CInstall install;
    // The scenario has modems on ports 5 and 6 only, and its timeline plugs just 5: the script
    // plugs 6 itself, and port 9 in "use 9" and "unplug 9" belongs to no modem.
    install.Write("two.json", R"({"modems": [{"deviceId": "A1010", "port": 5}, {"deviceId": "A3030", "port": 6}],
                                  "timeline": [{"plug": 5}]})");
    install.Write("script.txt", "wait ready\nwait ready\nuse 5\nuse 9\nplug 6\nwait list\nwait puk 100\n"
                                "pin2 0000\noffline on\nunplug 9\nstatus\nhelp\nlist\nquit\n");
    const RunResult run = install.Run({"-J", "--script", install.Dir() + "script.txt", install.Dir() + "two.json"});
    const std::set<std::string> types = ExpectValidRecords(run.strOut);
    // Only the presence of each type is checked, not order or number; further types are allowed.
    // When a command is dropped from the script, the type it produced has to leave this list too.
    for (const char* type :
         {"wait", "use", "control", "error", "result", "offline", "status", "help", "timeout", "devices", "command"})
        EXPECT_TRUE(types.count(type)) << type << "\n" << run.strOut;
}

TEST(JsonOutput, StartUpErrorsAreRecords)
{
    CInstall install;
    install.Remove(kPluginFile);
    RunResult run = install.Run({"--json", ExampleScenario("one-modem")});
    EXPECT_EQ(run.nExit, 3);
    EXPECT_TRUE(ExpectValidRecords(run.strOut).count("error")) << run.strOut;
    EXPECT_NE(run.strOut.find("cannot find"), std::string::npos) << run.strOut;

    // The plug-in is still gone from this installation, yet exit code 2 and the argument's message
    // are expected: a bad argument has to be reported ahead of the missing plug-in.
    run = install.Run({"-J", "--frobnicate"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_TRUE(ExpectValidRecords(run.strOut).count("error")) << run.strOut;
    EXPECT_NE(run.strOut.find("unknown argument --frobnicate"), std::string::npos) << run.strOut;
}

// Every keyword of the schema is one the validator checks (draft 7 and the
// definitions of 2020-12, which $ref reaches by their JSON pointer): none is
// passed over in silence.
TEST(JsonOutput, ValidatorKnowsEveryKeywordOfTheSchema)
{
    // This list is kept by hand and valijson is not asked. Add a keyword only once the validator
    // is known to enforce it, or it is a mere annotation such as "title"; otherwise the test
    // passes while the rule goes unchecked.
    const std::set<std::string> known = {
        "$schema", "$id",       "$ref",      "$defs",    "title",      "description",
        "type",    "const",     "enum",      "required", "properties", "additionalProperties",
        "items",   "minimum",   "maximum",   "oneOf",    "anyOf",      "allOf",
        "not",     "minLength", "maxLength", "pattern",  "minItems",   "maxItems"};
    for (const std::string& keyword : SchemaKeywords(Schema()))
        EXPECT_TRUE(known.count(keyword)) << "the validator does not check " << keyword;
}

// The validator itself: it refuses what the schema does not allow.
TEST(JsonOutput, ValidatorRefusesWhatTheSchemaForbids)
{
    const json good =
        json::parse(R"({"v": 1, "t": 0.5, "type": "offline", "text": "off-line mode on", "offline": true})");
    std::string error;
    // The unchanged record has to pass first. ValidateJson also returns false for a schema it
    // cannot load, so without this the refusals below would prove nothing.
    EXPECT_TRUE(ValidateJson(Schema(), good, error)) << error;
    // Each copy differs from the good record in one point, so a refusal can be traced to one rule:
    // a property too many, one missing, a string for a boolean, an unlisted type, another version.
    json extra = good;
    extra["speed"] = 1;
    json missing = good;
    missing.erase("offline");
    json wrongType = good;
    wrongType["offline"] = "on";
    json unknownType = good;
    unknownType["type"] = "teleport";
    json wrongVersion = good;
    wrongVersion["v"] = 2;
    for (const json& bad : {extra, missing, wrongType, unknownType, wrongVersion})
        EXPECT_FALSE(ValidateJson(Schema(), bad, error)) << bad.dump();
}
