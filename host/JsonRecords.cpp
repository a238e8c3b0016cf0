/*
 * Holds the table that maps each record type to its additional keys and looks types up in it.
 */
#include "JsonRecords.h"

#include <map>

namespace host {

// The pointer refers to the static table, so callers must not free it, and it stays valid until
// static objects are destroyed at exit. Null and an empty list differ: "help" is known but has no
// further keys, while an unlisted type gives null.
const std::vector<std::string>* JsonRecordKeys(const std::string& type)
{
    // Built once, on the first call; the language makes that initialisation thread-safe. The
    // vectors keep the keys in the order written here.
    static const std::map<std::string, std::vector<std::string>> kKeys = {
        {"start", {"plugin", "version", "directory"}},
        {"scenario", {"scenario", "file", "modems"}},
        {"command", {"command"}},
        {"error", {"line"}},
        {"warning", {}},
        {"notice", {"notice", "name", "meaning", "devices", "restart"}},
        {"event", {"event", "name", "meaning", "simState"}},
        {"notify", {"notify", "name", "target"}},
        {"current", {"device"}},
        {"devices", {"devices"}},
        {"choice", {"devices"}},
        {"ready", {"ready", "port", "device", "simLabel", "cardType"}},
        {"prompt", {"prompt", "state", "pinAttempts", "pukAttempts", "pin2Attempts", "puk2Attempts"}},
        {"result", {"command", "ok", "code", "meaning", "attemptsLeft"}},
        {"offline", {"offline"}},
        {"status",
         {"ready", "port", "device", "operator", "kind", "cardType", "simLabel", "pinState", "pinAttempts",
          "pukAttempts", "pinEnabled", "pin2Attempts", "puk2Attempts", "offline"}},
        {"wait", {"port"}},
        {"use", {"port", "switching"}},
        {"control", {"action", "ports", "code"}},
        {"timeout", {"wait"}},
        {"stop", {"reason"}},
        {"help", {}},
        {"summary", {"ready", "port", "simLabel", "timedOut", "expected", "unmet"}},
        {"expectation", {"expected"}},
    };
    const auto found = kKeys.find(type);
    return found == kKeys.end() ? nullptr : &found->second;
}

} // namespace host
