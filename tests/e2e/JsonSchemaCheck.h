// JSON Schema validation for the tests: valijson (a complete validator of
// the drafts up to 7) on nlohmann::json documents.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

// True when value is valid under the root schema; otherwise false with the
// reasons in error.
bool ValidateJson(const nlohmann::json& schema, const nlohmann::json& value, std::string& error);

// The keywords the schema uses (at any depth, the names of properties and
// definitions left out): the test checks that the validator knows them all.
std::vector<std::string> SchemaKeywords(const nlohmann::json& schema);

} // namespace e2e
