// The records of --json output: one object per line, each with the schema
// version "v", the time "t", its "type" and "text", and the fixed keys of
// its type (null where a value does not apply). docs/json-output.md
// describes them and docs/json-output.schema.json is their JSON Schema.
#pragma once

#include <string>
#include <vector>

namespace host {

// The version of the record schema; a change of keys or meanings raises it.
constexpr int kJsonSchemaVersion = 1;

// The keys of a record type beyond v, t, type and text; null for a type
// that is not in the schema.
const std::vector<std::string>* JsonRecordKeys(const std::string& type);

} // namespace host
