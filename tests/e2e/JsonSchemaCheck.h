// A small JSON Schema validator for the tests, with the part of the language
// that docs/json-output.schema.json uses: $ref into $defs, oneOf, type (one
// or a list), const, enum, required, properties, additionalProperties false,
// items and minimum.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace e2e {

// True when value is valid under the root schema; otherwise false with the
// reason in error.
bool ValidateJson(const nlohmann::json& schema, const nlohmann::json& value, std::string& error);

} // namespace e2e
