/*
 * Turns the JSON text of a scenario file into a Scenario, or into one message that names the
 * source and the place of the refusal. LoadScenarioFile reads the bytes up to a size limit and
 * passes them to ParseScenarioText, which goes over the text twice: DocumentCheck refuses what the
 * finished tree could no longer show, then the tree is built and ReadScenario walks it. The
 * readers below that reach each object through ObjectReader, which checks keys, types and ranges.
 * Refusals travel as ScenarioError exceptions and become the text of a LoadResult in
 * ParseScenarioText. Modems must be read first, because timeline steps, the remembered port and
 * the expectation look their ports up among them.
 */
#include "ScenarioLoader.h"

#include "ConsoleCommand.h"
#include "EscapeBytes.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "HostCommand.h"

namespace emuscenario {
namespace {

using nlohmann::json;

// A refusal at one place of the document.
struct ScenarioError : std::runtime_error {
    // With place "modems[0].port" the message reads "modems[0].port: port 0 is not a valid port";
    // with an empty place the text stands alone, without a colon.
    ScenarioError(const std::string& place, const std::string& what)
        : std::runtime_error(place.empty() ? what : place + ": " + what)
    {
    }
};

// A number as written, for a message: a long one cut, with its length.
std::string ShownNumber(const std::string& lexeme)
{
    // The cut is at 40 characters, sign included. A minus sign and 45 digits make 46 characters:
    // the message shows the sign, 39 digits and "... (45 digits)".
    const size_t kShown = 40;
    if (lexeme.size() <= kShown)
        return lexeme;
    // Counted over the whole text, so that a sign, a point or an exponent letter does not add to
    // the number of digits reported.
    size_t digits = 0;
    for (char c : lexeme)
        digits += (c >= '0' && c <= '9') ? 1 : 0;
    return lexeme.substr(0, kShown) + "... (" + std::to_string(digits) + " digits)";
}

// True for a number written without a fraction or an exponent.
bool IsIntegerLexeme(const std::string& lexeme)
{
    // "-12" passes, while "12.0" and "1e3" do not, although their values are whole.
    return lexeme.find_first_of(".eE") == std::string::npos;
}

// The parser's first pass over the document: it tracks where it stands, so
// that a repeated key and a number the document cannot hold as written
// (beyond 64 bits, or beyond a double) are refused at their place, and keeps
// the position of a syntax error.
class DocumentCheck : public nlohmann::json_sax<json> {
public:
    // Every value callback goes through Value(), because an array element without it would shift
    // the index of all the elements after it. Returning true lets the parser go on.
    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t& lexeme) override
    {
        // Counted before the check, so that the path names this number: in [1,
        // 99999999999999999999] the refusal is placed at [1], not at [0].
        Value();
        // The parser keeps an integer beyond the 64-bit range as a rounded
        // double: refused here, where it is still seen as written.
        if (IsIntegerLexeme(lexeme))
            throw ScenarioError(ValuePath(), "value " + ShownNumber(lexeme) + " does not fit in 64 bits");
        return true;
    }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override
    {
        // The container is itself a value of its parent, so it is counted there before its own
        // frame goes on top; the other order would count it in the wrong frame.
        Value();
        m_lstFrames.push_back(Frame{false, -1, std::string(), {}});
        return true;
    }
    bool key(string_t& key) override
    {
        Frame& frame = m_lstFrames.back();
        // The last frame is left out of the path because its strKey still holds the previous key.
        // A second "port" in the first modem is thus placed at "modems[0]". The tree built later
        // keeps one value per key, so a repeat can be noticed only here.
        if (!frame.keys.insert(key).second)
            throw ScenarioError(Path(m_lstFrames.size() - 1), "duplicate key \"" + key + "\"");
        frame.strKey = key;
        return true;
    }
    bool end_object() override
    {
        // The parent's frame still holds the key or index of the container just closed, and the
        // next key or value moves it on.
        m_lstFrames.pop_back();
        return true;
    }
    bool start_array(std::size_t) override
    {
        Value();
        // The index starts at -1 so that the first Value() inside the array makes it 0.
        m_lstFrames.push_back(Frame{true, -1, std::string(), {}});
        return true;
    }
    bool end_array() override
    {
        m_lstFrames.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) override
    {
        // A number beyond the range of a double: the parser has read it but
        // not yet counted it.
        if (dynamic_cast<const json::out_of_range*>(&ex) != nullptr) {
            // Without this count a number too large in an array would be reported at the element
            // before it.
            Value();
            // An integer can get here too: one of 400 digits is too large even for a double, and
            // gets the 64-bit message, while 1e999 gets the one below.
            if (IsIntegerLexeme(token))
                throw ScenarioError(ValuePath(), "value " + ShownNumber(token) + " does not fit in 64 bits");
            throw ScenarioError(ValuePath(), "value " + ShownNumber(token) + " is beyond the range of a number");
        }
        // A real syntax error is not thrown but kept: false stops the parser, and the caller turns
        // the byte position into line and column, which needs the text that this class does not
        // have.
        m_nErrorByte = position;
        m_strError = ex.what();
        return false;
    }

    // Rests on the library's messages never being empty, as there is no separate flag.
    bool Failed() const { return !m_strError.empty(); }
    size_t ErrorByte() const { return m_nErrorByte; }
    const std::string& Error() const { return m_strError; }

private:
    // One open object or array. An array uses iIndex, an object strKey and the set of keys seen so
    // far; the frames from the first to the last spell the current path.
    struct Frame {
        bool bArray;
        int iIndex;
        std::string strKey;
        std::set<std::string> keys;
    };

    bool Value()
    {
        // Only arrays count here: inside an object, key() has already set the place of the value
        // that follows.
        if (!m_lstFrames.empty() && m_lstFrames.back().bArray)
            ++m_lstFrames.back().iIndex;
        return true;
    }

    // The place of the first frames: the object or array the parser is in
    // (all but the last frame) or the value it has just read (all frames).
    std::string Path(size_t frames) const
    {
        // Frames with key "modems", index 2 and key "port" give "modems[2].port". The dot is put
        // before a key only, and not at the start.
        std::string path;
        for (size_t i = 0; i < frames; ++i) {
            const Frame& frame = m_lstFrames[i];
            if (frame.bArray)
                path += "[" + std::to_string(frame.iIndex) + "]";
            else
                path += (path.empty() ? "" : ".") + frame.strKey;
        }
        return path.empty() ? "top level" : path;
    }
    std::string ValuePath() const { return Path(m_lstFrames.size()); }

    std::vector<Frame> m_lstFrames;
    size_t m_nErrorByte = 0;
    std::string m_strError;
};

// An empty place stands for the document itself, so its keys are shown bare: "timeline", not
// ".timeline".
std::string Join(const std::string& place, const std::string& key)
{
    return place.empty() ? key : place + "." + key;
}

std::string Index(const std::string& place, size_t i)
{
    return place + "[" + std::to_string(i) + "]";
}

const char* TypeName(const json& value)
{
    return value.type_name();
}

// Reads an integer that must lie in min..max. The parser keeps integers
// above the signed 64-bit range as unsigned, and an integral number written
// with an exponent as floating point: both are refused as out of range,
// never wrapped (integers beyond 64 bits are refused by the first pass).
long long RangedInt(const json& value, const std::string& place, long long minValue, long long maxValue,
                    const char* expected = "an integer")
{
    const std::string range = " is out of range " + std::to_string(minValue) + ".." + std::to_string(maxValue);
    // Must come before the signed read below, where 18446744073709551615 would turn into -1 and
    // could pass a range that includes it. The cast of maxValue needs a limit of zero or more,
    // which holds for the callers here.
    if (value.is_number_unsigned() && value.get<unsigned long long>() > static_cast<unsigned long long>(maxValue))
        throw ScenarioError(place, "value " + value.dump() + range);
    // Only whole numbers of about 64-bit size are called out of range here, such as 1e19. Smaller
    // ones fall through: 1e3 and 2.5 both get "expected an integer, found number".
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) >= 9.2e18)
            throw ScenarioError(place, "value " + value.dump() + range);
    }
    // True for signed and unsigned storage alike, so an ordinary positive number, which the parser
    // keeps as unsigned, passes.
    if (!value.is_number_integer())
        throw ScenarioError(place, std::string("expected ") + expected + ", found " + TypeName(value));
    const long long n = value.get<long long>();
    if (n < minValue || n > maxValue)
        throw ScenarioError(place, "value " + std::to_string(n) + range);
    return n;
}

// Reads the members of one object, refusing keys it does not know.
class ObjectReader {
public:
    // The object is held by reference and must outlive the reader. All keys are checked here,
    // before a field is read, so a misspelt key is refused instead of silently leaving its default
    // in force.
    ObjectReader(const json& object, std::string place, std::set<std::string> known)
        : m_object(object), m_strPlace(std::move(place))
    {
        // Needed before the loop, since iterator keys exist only for objects.
        if (!object.is_object())
            throw ScenarioError(m_strPlace.empty() ? "top level" : m_strPlace,
                                std::string("expected an object, found ") + TypeName(object));
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!known.count(it.key()))
                throw ScenarioError(Join(m_strPlace, it.key()), "unknown key");
        }
    }

    // A key written with null counts as present: it goes to the type check of the field and is
    // refused there, and does not select the default.
    bool Has(const char* key) const { return m_object.contains(key); }
    // Throws a library exception for a missing key, so callers ask Has() or Require() first.
    const json& At(const char* key) const { return m_object.at(key); }
    std::string Place(const char* key) const { return Join(m_strPlace, key); }

    void Require(const char* key) const
    {
        if (!Has(key))
            throw ScenarioError(m_strPlace.empty() ? "top level" : m_strPlace,
                                std::string("missing field \"") + key + "\"");
    }

    // The default is returned without a range check, which lets a caller use a value that a file
    // cannot write, such as -1 with a minimum of 1. The cast loses nothing as long as the limits
    // lie within int, as they do for the callers here.
    int Int(const char* key, int defaultValue, long long minValue, long long maxValue) const
    {
        if (!Has(key))
            return defaultValue;
        return static_cast<int>(RangedInt(At(key), Place(key), minValue, maxValue));
    }

    bool Bool(const char* key, bool defaultValue) const
    {
        if (!Has(key))
            return defaultValue;
        const json& value = At(key);
        if (!value.is_boolean())
            throw ScenarioError(Place(key), std::string("expected true or false, found ") + TypeName(value));
        return value.get<bool>();
    }

    std::string Text(const char* key, const std::string& defaultValue, size_t maxLength) const
    {
        if (!Has(key))
            return defaultValue;
        const json& value = At(key);
        if (!value.is_string())
            throw ScenarioError(Place(key), std::string("expected a string, found ") + TypeName(value));
        std::string text = value.get<std::string>();
        // size() counts UTF-8 bytes, so a letter outside ASCII takes up two or more of the limit.
        if (text.size() > maxLength)
            throw ScenarioError(Place(key), "text is longer than " + std::to_string(maxLength) + " characters");
        if (text.find('\0') != std::string::npos)
            throw ScenarioError(Place(key), "text contains a zero character");
        return text;
    }

    // A string that must be one of the names given.
    int Choice(const char* key, int defaultValue, const std::vector<std::pair<const char*, int>>& names) const
    {
        if (!Has(key))
            return defaultValue;
        const json& value = At(key);
        // Built before the checks because both messages below quote the list of names.
        std::string allowed;
        for (const auto& name : names)
            allowed += std::string(allowed.empty() ? "" : ", ") + "\"" + name.first + "\"";
        if (!value.is_string())
            throw ScenarioError(Place(key), std::string("expected one of ") + allowed + ", found " + TypeName(value));
        const std::string text = value.get<std::string>();
        // The match is exact, letter case included: "Present" is refused where "present" is
        // accepted.
        for (const auto& name : names) {
            if (text == name.first)
                return name.second;
        }
        throw ScenarioError(Place(key), "\"" + text + "\" is not one of " + allowed);
    }

private:
    const json& m_object;
    std::string m_strPlace;
};

std::string Code(const ObjectReader& reader, const char* key, const std::string& defaultValue, size_t minLength,
                 size_t maxLength)
{
    // Text() has already applied the upper limit, so only the lower one is left to check. For
    // limits 4 and 8 the message says "4 to 8 digits", for 8 and 8 just "8 digits".
    const std::string code = reader.Text(key, defaultValue, maxLength);
    if (code.size() < minLength)
        throw ScenarioError(reader.Place(key), "code must have " +
                                                   (minLength == maxLength ? std::to_string(minLength)
                                                                           : std::to_string(minLength) + " to " +
                                                                                 std::to_string(maxLength)) +
                                                   " digits");
    // Compared with '0' and '9' directly, which does not depend on the locale and needs no care
    // for negative char values.
    for (char c : code) {
        if (c < '0' || c > '9')
            throw ScenarioError(reader.Place(key), "code must consist of digits only");
    }
    return code;
}

AtHabits ReadAtHabits(const json& value, const std::string& place)
{
    const ObjectReader r(
        value, place,
        {"lateAnswers", "verboseErrors", "numericAtStart", "refuseLockQuery", "vanishAfterCommands", "answerDelayMs"});
    AtHabits habits;
    if (r.Has("lateAnswers")) {
        const json& list = r.At("lateAnswers");
        if (!list.is_array())
            throw ScenarioError(r.Place("lateAnswers"),
                                std::string("expected an array of command texts, found ") + TypeName(list));
        if (list.size() > 100)
            throw ScenarioError(r.Place("lateAnswers"), "at most 100 late answers are supported");
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string place = Index(r.Place("lateAnswers"), i);
            if (!list[i].is_string())
                throw ScenarioError(place, std::string("expected a command text, found ") + TypeName(list[i]));
            const std::string text = list[i].get<std::string>();
            // The size is tested first, so text[0] is read only when there is one. The rest of the
            // text is not checked against any list of commands.
            if (text.size() < 2 || text.size() > 64 || (text[0] != 'A' && text[0] != 'a'))
                throw ScenarioError(place, "expected the start of an AT command, 2 to 64 characters");
            habits.lstLateTo.push_back(text);
        }
    }
    habits.bVerboseErrors = r.Bool("verboseErrors", false);
    habits.bNumericAtStart = r.Bool("numericAtStart", false);
    habits.bRefuseLockQuery = r.Bool("refuseLockQuery", false);
    // The default -1 lies outside 1..10000 on purpose of the range rule: a file asks for a port
    // that stays by leaving the key out, and writing -1 or 0 is refused.
    habits.nVanishAfterCommands = r.Int("vanishAfterCommands", -1, 1, 10000);
    habits.nAnswerDelayMs = r.Int("answerDelayMs", 0, 0, 10000);
    return habits;
}

ModemConfig ReadModem(const json& value, const std::string& place)
{
    const ObjectReader r(value, place,
                         {"deviceId",        "port",        "extra",        "cardType",   "sim",
                          "pinEnabled",      "pin",         "puk",          "pin2",       "puk2",
                          "pinAttempts",     "pukAttempts", "pin2Attempts", "simLock",    "lockClearedByRestart",
                          "simReadyAfterMs", "restartMs",   "activate",     "deviceKind", "commandPort",
                          "adapter",         "wwan",        "atHabits"});
    // Require() only sees that the key is there; the empty text and the zero port are refused
    // separately below.
    r.Require("deviceId");
    r.Require("port");
    ModemConfig m;
    m.strDeviceId = r.Text("deviceId", "", 127);
    if (m.strDeviceId.empty())
        throw ScenarioError(r.Place("deviceId"), "device id is empty");
    // The lower limit is one above the smallest int, so -2147483648 is refused as a port, while
    // "extra" below takes the full int range.
    m.iPort = r.Int("port", 0, -2147483647LL, 2147483647LL);
    if (m.iPort == 0)
        throw ScenarioError(r.Place("port"), "port 0 is not a valid port");
    m.iExtra = r.Int("extra", 0, -2147483647LL - 1, 2147483647LL);
    m.nCardType =
        r.Choice("cardType", dmp::kCardTypeSim,
                 {{"sim", dmp::kCardTypeSim}, {"uim", dmp::kCardTypeUim}, {"undecided", dmp::kCardTypeUndecided}});
    // The key has two forms: a raw status number from 0 to 255, or a name. Anything that is not a
    // number goes to Choice(), whose message lists the names.
    if (r.Has("sim") && r.At("sim").is_number())
        m.nSimStatus = r.Int("sim", dmp::kSimStatusPresent, 0, 255);
    else
        m.nSimStatus = r.Choice("sim", dmp::kSimStatusPresent,
                                {{"present", dmp::kSimStatusPresent}, {"absent", dmp::kSimStatusAbsent}});
    m.bPinEnabled = r.Bool("pinEnabled", false);
    // The member's initial value serves as default, so the codes in ModemConfig are the single
    // place where defaults for codes are set.
    m.strPin = Code(r, "pin", m.strPin, 4, 8);
    m.strPuk = Code(r, "puk", m.strPuk, 8, 8);
    m.strPin2 = Code(r, "pin2", m.strPin2, 4, 8);
    m.strPuk2 = Code(r, "puk2", m.strPuk2, 8, 8);
    // Zero is accepted, so a scenario can start with a card whose attempts are already used up.
    m.nPinAttempts = r.Int("pinAttempts", 3, 0, 3);
    m.nPukAttempts = r.Int("pukAttempts", 10, 0, 10);
    m.nPin2Attempts = r.Int("pin2Attempts", 3, 0, 3);
    m.nLockState = r.Choice("simLock", 0, {{"none", 0}, {"locked", 1}, {"locked-network", 2}});
    m.bLockClearedByRestart = r.Bool("lockClearedByRestart", true);
    // -1 is inside the range here and means a SIM that never gets ready, unlike the -1 of
    // vanishAfterCommands, which cannot be written.
    m.nSimReadyAfterMs = r.Int("simReadyAfterMs", 0, -1, 600000);
    m.nRestartMs = r.Int("restartMs", 500, 0, 60000);
    // Choice() works on int, so the enumerators are cast on the way in and the result is cast
    // back; only values from this table or the default can come out.
    m.activate = static_cast<ActivateMode>(r.Choice("activate", static_cast<int>(ActivateMode::Ok),
                                                    {{"ok", static_cast<int>(ActivateMode::Ok)},
                                                     {"fail", static_cast<int>(ActivateMode::Fail)},
                                                     {"inUse", static_cast<int>(ActivateMode::InUse)}}));
    m.nDeviceKind = r.Int("deviceKind", 0, -2147483647LL - 1, 2147483647LL);
    // Both default names are built from the device id and the port, so these two must be read
    // first. Id "X" on port 5 gives "X AT Interface (port 5)" and "X Mobile Broadband Adapter #5".
    m.strCommandPort =
        r.Text("commandPort", m.strDeviceId + " AT Interface (port " + std::to_string(m.iPort) + ")", 128);
    // Reached only by a key written as an empty text, as the default is never empty.
    if (m.strCommandPort.empty())
        throw ScenarioError(r.Place("commandPort"), "port name is empty");
    m.strAdapterName = r.Text("adapter", m.strDeviceId + " Mobile Broadband Adapter #" + std::to_string(m.iPort), 127);
    if (m.strAdapterName.empty())
        throw ScenarioError(r.Place("adapter"), "adapter name is empty");
    m.bWwan = r.Bool("wwan", false);
    if (r.Has("atHabits"))
        m.atHabits = ReadAtHabits(r.At("atHabits"), r.Place("atHabits"));
    return m;
}

// The scenario passed in must already hold all its modems, as every port named in the step is
// looked up there.
TimelineStep ReadStep(const json& value, const std::string& place, const Scenario& scenario)
{
    // The table gives both the key to look for and the kind it stands for; its keys must also be
    // in the list given to the reader below, or they would be refused as unknown.
    static const std::vector<std::pair<const char*, ActionKind>> kActions = {{"plug", ActionKind::Plug},
                                                                             {"unplug", ActionKind::Unplug},
                                                                             {"removeSim", ActionKind::RemoveSim},
                                                                             {"insertSim", ActionKind::InsertSim},
                                                                             {"event", ActionKind::Event}};
    const ObjectReader r(value, place, {"after", "plug", "unplug", "removeSim", "insertSim", "event"});
    TimelineStep step;
    step.nAfterMs = r.Int("after", 0, 0, 600000);
    // Counts the action keys present. A second one overwrites fields of the first, which does no
    // harm because the check after the loop then throws the step away.
    int found = 0;
    for (const auto& action : kActions) {
        if (!r.Has(action.first))
            continue;
        ++found;
        step.kind = action.second;
        if (action.second == ActionKind::Event) {
            // An event names no modem: iPort stays 0 and lstPorts stays empty. The range is 20001
            // to 20599, less the two codes refused next.
            step.nCode = r.Int(action.first, 0, 20001, 20599);
            if (step.nCode == 20107 || step.nCode == 20507)
                throw ScenarioError(r.Place(action.first), "event " + std::to_string(step.nCode) +
                                                               " carries data: use plug, unplug or removeSim");
        } else if ((action.second == ActionKind::Plug || action.second == ActionKind::Unplug) &&
                   r.At(action.first).is_array()) {
            // Only plug and unplug take a list. An array given to removeSim or insertSim goes to
            // the last branch, where Int() refuses it.
            const json& ports = r.At(action.first);
            if (ports.empty() || ports.size() > 16)
                throw ScenarioError(r.Place(action.first),
                                    "expected a list of 1 to 16 ports, found " + std::to_string(ports.size()));
            for (size_t i = 0; i < ports.size(); ++i) {
                const std::string place = Index(r.Place(action.first), i);
                const long long port = RangedInt(ports[i], place, -2147483647LL, 2147483647LL, "a port number");
                // The cast is lossless because RangedInt() has already held the port within int.
                if (!scenario.FindModem(static_cast<int>(port)))
                    throw ScenarioError(place, "no modem has port " + std::to_string(port));
                for (int seen : step.lstPorts) {
                    if (seen == port)
                        throw ScenarioError(place, "port " + std::to_string(port) + " is listed twice");
                }
                step.lstPorts.push_back(static_cast<int>(port));
            }
            // Filled for code that looks at one port only: [7, 3] gives iPort 7. The list is not
            // empty, as checked above.
            step.iPort = step.lstPorts.front();
        } else {
            step.iPort = r.Int(action.first, 0, -2147483647LL, 2147483647LL);
            if (!scenario.FindModem(step.iPort))
                throw ScenarioError(r.Place(action.first), "no modem has port " + std::to_string(step.iPort));
            // The single form fills the list as well, so "plug": 5 and "plug": [5] give the same
            // step.
            step.lstPorts.push_back(step.iPort);
        }
    }
    if (found != 1)
        throw ScenarioError(place, found == 0 ? "missing action: one of \"plug\", \"unplug\", \"removeSim\", "
                                                "\"insertSim\", \"event\""
                                              : "a step takes exactly one action");
    return step;
}

// A script line, or an object with the line and what its step must give.
std::string ReadScriptStep(const json& value, const std::string& place, StepExpectation& expect)
{
    // Both pointers refer into the value passed in. A plain string leaves them as set here; the
    // object form moves them to its members, and linePlace along with them so that messages point
    // at ".command".
    const json* line = &value;
    const json* checks = nullptr;
    std::string linePlace = place;
    if (value.is_object()) {
        const ObjectReader r(value, place, {"command", "expect"});
        r.Require("command");
        line = &r.At("command");
        linePlace = r.Place("command");
        if (r.Has("expect"))
            checks = &r.At("expect");
    }
    if (!line->is_string())
        throw ScenarioError(linePlace, std::string("expected a command string, found ") + TypeName(*line));
    const std::string text = line->get<std::string>();
    // Parsed only to refuse a bad line at load time and to learn its verb. What goes back to the
    // caller is the text as written, not the parsed command.
    ConsoleCommand console;
    std::string error;
    if (text.size() > 200)
        throw ScenarioError(linePlace, "command is longer than 200 characters");
    if (!ParseConsoleCommand(text, console, error))
        throw ScenarioError(linePlace, error);
    const HostCommand& command = console.base;
    // Without "expect" the caller's StepExpectation keeps its defaults: nothing is checked for a
    // code operation, and a wait must not time out.
    if (!checks)
        return text;

    const std::string checksPlace = place + ".expect";
    // The verb decides which keys the expectation may have, so "timedOut" on a pin command is
    // refused as an unknown key.
    const bool codeOperation = command.verb == CommandVerb::Pin || command.verb == CommandVerb::Puk ||
                               command.verb == CommandVerb::ChangePin || command.verb == CommandVerb::EnablePin ||
                               command.verb == CommandVerb::DisablePin;
    if (codeOperation) {
        const ObjectReader r(*checks, checksPlace, {"ok", "attemptsLeft", "code"});
        // The bHas flags tell a written value from a default: "attemptsLeft": 0 demands zero
        // attempts, while a missing key leaves the attempts unchecked.
        expect.bHasOk = r.Has("ok");
        expect.bOk = r.Bool("ok", false);
        expect.bHasAttemptsLeft = r.Has("attemptsLeft");
        expect.nAttemptsLeft = r.Int("attemptsLeft", 0, -1, 255);
        expect.bHasCode = r.Has("code");
        expect.nCode = r.Int("code", 0, -2147483647LL - 1, 2147483647LL);
    } else if (command.verb == CommandVerb::Wait) {
        const ObjectReader r(*checks, checksPlace, {"timedOut"});
        // No bHas flag is needed, since a missing key and a written false mean the same.
        expect.bTimedOut = r.Bool("timedOut", false);
    } else {
        throw ScenarioError(checksPlace, "only a code operation (pin, puk, change-pin, enable-pin, disable-pin) or "
                                         "a wait can have an expectation");
    }
    return text;
}

// A list of codes, each in min..max.
std::vector<int> ReadCodes(const ObjectReader& r, const char* key, long long minValue, long long maxValue)
{
    // A missing key and an empty array both give an empty list, so neither asks for anything.
    std::vector<int> codes;
    if (!r.Has(key))
        return codes;
    const json& list = r.At(key);
    if (!list.is_array())
        throw ScenarioError(r.Place(key), std::string("expected an array of codes, found ") + TypeName(list));
    if (list.size() > 1000)
        throw ScenarioError(r.Place(key), "at most 1000 codes are supported");
    for (size_t i = 0; i < list.size(); ++i)
        codes.push_back(static_cast<int>(RangedInt(list[i], Index(r.Place(key), i), minValue, maxValue)));
    return codes;
}

Expectation ReadExpectation(const json& value, const std::string& place, const Scenario& scenario)
{
    const ObjectReader r(value, place, {"ready", "port", "simLabel", "currentInFile", "notices", "events"});
    Expectation e;
    e.bHasReady = r.Has("ready");
    e.bReady = r.Bool("ready", false);
    // Zero may be written here and means any port, so only other values are looked up.
    e.iPort = r.Int("port", 0, -2147483647LL, 2147483647LL);
    if (e.iPort != 0 && !scenario.FindModem(e.iPort))
        throw ScenarioError(r.Place("port"), "no modem has port " + std::to_string(e.iPort));
    e.strSimLabel = r.Text("simLabel", "", 63);
    e.bHasCurrentInFile = r.Has("currentInFile");
    e.iCurrentInFile = r.Int("currentInFile", 0, -2147483647LL, 2147483647LL);
    // Tested through the flag, not through the value: a missing key is fine, but a written 0 is
    // refused, because no modem can have port 0.
    if (e.bHasCurrentInFile && !scenario.FindModem(e.iCurrentInFile))
        throw ScenarioError(r.Place("currentInFile"), "no modem has port " + std::to_string(e.iCurrentInFile));
    // The limits differ by kind: notices run from 0 to 19, events from 20001 to 20599. The order
    // of the list is kept, as it is part of what is expected.
    e.lstNotices = ReadCodes(r, "notices", 0, 19);
    e.lstEvents = ReadCodes(r, "events", 20001, 20599);
    return e;
}

Scenario ReadScenario(const json& document)
{
    // The empty place makes the members' paths start with their own key, as in "timeline[3].plug".
    const ObjectReader r(document, "",
                         {"name", "description", "modems", "timeline", "script", "remembered", "acceptRestart",
                          "timeoutMs", "expect", "atModem", "modemManager"});
    r.Require("modems");
    r.Require("timeline");
    Scenario s;
    s.strName = r.Text("name", "", 80);
    s.strDescription = r.Text("description", "", 1000);

    // The array must be there but may be empty. Such a scenario can then have only event steps,
    // since every other action names the port of a modem.
    const json& modems = r.At("modems");
    if (!modems.is_array())
        throw ScenarioError("modems", std::string("expected an array, found ") + TypeName(modems));
    if (modems.size() > 16)
        throw ScenarioError("modems", "at most 16 modems are supported");
    for (size_t i = 0; i < modems.size(); ++i) {
        ModemConfig modem = ReadModem(modems[i], Index("modems", i));
        // Compares with the modems accepted so far, at most 15. If the third repeats the first
        // one's port 5, the message is "modems[2].port: duplicate port 5 (also used by
        // modems[0])".
        for (size_t j = 0; j < s.lstModems.size(); ++j) {
            if (s.lstModems[j].iPort == modem.iPort)
                throw ScenarioError(Index("modems", i) + ".port", "duplicate port " + std::to_string(modem.iPort) +
                                                                      " (also used by " + Index("modems", j) + ")");
        }
        s.lstModems.push_back(std::move(modem));
    }

    const json& timeline = r.At("timeline");
    if (!timeline.is_array())
        throw ScenarioError("timeline", std::string("expected an array, found ") + TypeName(timeline));
    if (timeline.size() > 1000)
        throw ScenarioError("timeline", "at most 1000 steps are supported");
    // The steps get the scenario itself while it is being filled; this works because lstModems is
    // complete by now and no longer changes.
    for (size_t i = 0; i < timeline.size(); ++i)
        s.lstTimeline.push_back(ReadStep(timeline[i], Index("timeline", i), s));

    if (r.Has("script")) {
        const json& script = r.At("script");
        if (!script.is_array())
            throw ScenarioError("script", std::string("expected an array of commands, found ") + TypeName(script));
        if (script.size() > 1000)
            throw ScenarioError("script", "at most 1000 commands are supported");
        for (size_t i = 0; i < script.size(); ++i) {
            StepExpectation expect;
            // Both lists grow together, so index i means the same script line in each, even when
            // the line has no expectation.
            s.lstScript.push_back(ReadScriptStep(script[i], Index("script", i), expect));
            s.lstStepExpect.push_back(expect);
        }
    }
    s.iRememberedPort = r.Int("remembered", 0, -2147483647LL, 2147483647LL);
    // Zero stands for no remembered port but cannot be written: a present key must name a modem.
    if (r.Has("remembered") && !s.FindModem(s.iRememberedPort))
        throw ScenarioError("remembered", "no modem has port " + std::to_string(s.iRememberedPort));
    s.bAcceptRestart = r.Bool("acceptRestart", true);
    s.nTimeoutMs = r.Int("timeoutMs", 120000, 100, 600000);
    s.bAtModem = r.Bool("atModem", false);
    s.bModemManager = r.Bool("modemManager", false);
    // Without the key the default Expectation stays, which has every check turned off.
    if (r.Has("expect"))
        s.expect = ReadExpectation(r.At("expect"), "expect", s);
    return s;
}

// Line and column of a 1-based byte position.
std::string LineColumn(const std::string& text, size_t byte)
{
    // In "ab", newline, "cd", byte 5 is the "d": the four bytes before it are counted and the
    // result is "2:2". Columns count bytes, not characters.
    size_t line = 1;
    size_t column = 1;
    // Byte 0 gives "1:1", and a position past the end is held to the end of the text.
    const size_t end = std::min(byte == 0 ? 0 : byte - 1, text.size());
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// The reason of a parse error without the library's prefix and position.
std::string ParseReason(const std::string& what)
{
    const std::string marker = "column ";
    size_t pos = what.find(marker);
    if (pos != std::string::npos) {
        pos = what.find(": ", pos);
        if (pos != std::string::npos)
            return what.substr(pos + 2);
    }
    // For a message without a column only the bracketed name is removed; one without either is
    // kept whole.
    pos = what.find("] ");
    return pos == std::string::npos ? what : what.substr(pos + 2);
}

} // namespace

emudev::SimCardConfig ModemConfig::Card() const
{
    // The result is a copy, so what happens to the card later does not reach back into the
    // configuration.
    emudev::SimCardConfig card;
    card.nSimStatus = nSimStatus;
    card.bPinEnabled = bPinEnabled;
    card.strPin = strPin;
    card.strPuk = strPuk;
    card.strPin2 = strPin2;
    card.strPuk2 = strPuk2;
    card.nPinAttempts = nPinAttempts;
    card.nPukAttempts = nPukAttempts;
    card.nPin2Attempts = nPin2Attempts;
    card.nPuk2Attempts = nPuk2Attempts;
    return card;
}

// Returns the first match, which is the only one in a loaded scenario because repeated ports are
// refused. The pointer refers into lstModems and is valid only until that list changes or the
// scenario goes away.
const ModemConfig* Scenario::FindModem(int port) const
{
    for (const ModemConfig& modem : lstModems) {
        if (modem.iPort == port)
            return &modem;
    }
    return nullptr;
}

// Reports faults of the text through the result, with strError set and bOk not; running out of
// memory is the exception and is thrown to the caller.
LoadResult ParseScenarioText(const std::string& text, const std::string& sourceName)
{
    LoadResult result;
    // The JSON parser takes a NUL byte for the end of the text, and would
    // take a document followed by a NUL and anything at all.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        // find() counts from 0 and LineColumn() from 1, hence the added one.
        result.strError = sourceName + ":" + LineColumn(text, nul + 1) + ": syntax error: a NUL byte (not text)";
        return result;
    }
    try {
        DocumentCheck check;
        // The last two arguments refuse anything after the document and refuse comments. The
        // return value is not needed: a syntax error is kept in check, and a repeated key or an
        // oversized number leaves as a ScenarioError from inside the parser, caught below.
        json::sax_parse(text, &check, json::input_format_t::json, true, false);
        if (check.Failed()) {
            // The reason quotes the bytes read last, which may be anything.
            result.strError = sourceName + ":" + LineColumn(text, check.ErrorByte()) +
                              ": syntax error: " + EscapeInvalidUtf8(ParseReason(check.Error()));
            return result;
        }
        // The second pass takes the same strictness as the first, so it reads the very text that
        // the first one accepted.
        const json document = json::parse(text, nullptr, true, false);
        result.scenario = ReadScenario(document);
        // Must follow the assignment above, which replaces the whole scenario, strSource included.
        result.scenario.strSource = sourceName;
        // Set last, so that a refusal thrown while reading never gets as far as marking the result
        // good.
        result.bOk = true;
    } catch (const ScenarioError& e) {
        result.strError = sourceName + ": " + e.what();
    } catch (const std::bad_alloc&) {
        // Has to stand before the handler for std::exception, which is its base class and would
        // otherwise turn it into a message about the file.
        throw; // not the scenario's fault: the caller's to handle
    } catch (const std::exception& e) {
        result.strError = sourceName + ": " + e.what();
    }
    return result;
}

LoadResult LoadScenarioFile(const std::string& path)
{
    LoadResult result;
    // Paths are UTF-8 (narrow names are in the ANSI code page on Windows).
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) {
        result.strError = path + ": cannot open the scenario file";
        return result;
    }
    std::string text;
    char buffer[4096];
    // The last block is usually short: read() then fails, but gcount() is above zero, so its bytes
    // are still taken. A file of 5000 bytes gives 4096, then 904, then 0, which ends the loop.
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Checked after each block, so an oversized file is given up at most one buffer past the
        // limit and is never read whole.
        if (text.size() > kMaxScenarioBytes) {
            result.strError =
                path + ": the scenario file is larger than " + std::to_string(kMaxScenarioBytes) + " bytes";
            return result;
        }
    }
    // The end of the file also sets the fail state, so only bad(), which stands for a read error,
    // tells a broken read from a normal end.
    if (in.bad()) {
        result.strError = path + ": cannot read the scenario file";
        return result;
    }
    return ParseScenarioText(text, path);
}

} // namespace emuscenario
