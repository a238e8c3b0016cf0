// The --key-value output (mmcli's -K): a record as "key : value" lines, for
// scripts that read lines rather than JSON.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace host {

// One line per value of the record, "v", "t", "type" and "text" first, the
// other keys in order; the colons line up. Objects within give dotted keys
// (a.b), arrays "a.length" and their items "a.value[1]" onwards; null is
// "--", a string is written as JSON writes it, without the quotes. Every
// line ends with '\n'.
std::string KeyValueLines(const nlohmann::json& record);

} // namespace host
