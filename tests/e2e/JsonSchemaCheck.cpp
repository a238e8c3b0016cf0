/*
 * Checks JSON values against a schema with valijson and, separately, lists the keywords a schema
 * uses. The two belong together because a validator may pass over a keyword it does not know, so a
 * caller can compare the list with what is enforced. No state is kept between calls: the schema is
 * parsed anew for each value.
 */
#include "JsonSchemaCheck.h"

#include <set>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

namespace e2e {
namespace {

using nlohmann::json;

// Walks the schema recursively; the set drops repeats. For {"properties": {"port": {"type":
// "integer"}}} it collects "properties" and "type", but not "port".
void CollectKeywords(const json& schema, std::set<std::string>& out)
{
    // Lists of schemas, such as those under "oneOf", add no keyword themselves.
    if (schema.is_array()) {
        for (const json& item : schema)
            CollectKeywords(item, out);
        return;
    }
    if (!schema.is_object())
        return;
    for (auto item = schema.begin(); item != schema.end(); ++item) {
        out.insert(item.key());
        // Under these the keys are names, each with a schema.
        if (item.key() == "properties" || item.key() == "$defs" || item.key() == "definitions" ||
            item.key() == "patternProperties") {
            for (const json& named : item.value())
                CollectKeywords(named, out);
        } else if (item.key() != "const" && item.key() != "enum" && item.key() != "required" &&
                   item.key() != "examples" && item.key() != "default") {
            // The values under the keys excluded above are data: an object inside "const" would
            // otherwise have its keys taken for keywords.
            CollectKeywords(item.value(), out);
        }
    }
}

} // namespace

bool ValidateJson(const json& schemaDocument, const json& value, std::string& error)
{
    valijson::Schema schema;
    try {
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        const valijson::adapters::NlohmannJsonAdapter schemaAdapter(schemaDocument);
        parser.populateSchema(schemaAdapter, schema);
    } catch (const std::exception& e) {
        // A schema that cannot be loaded gives false like an invalid value; only this prefix tells
        // them apart.
        error = std::string("the schema is not one: ") + e.what();
        return false;
    }
    valijson::Validator validator;
    valijson::ValidationResults results;
    const valijson::adapters::NlohmannJsonAdapter target(value);
    if (validator.validate(schema, target, &results))
        return true;
    // Cleared only on failure: after a success the caller's string keeps its old text.
    error.clear();
    valijson::ValidationResults::Error reason;
    // popError takes the errors out one by one, and they are joined with "; " into a single
    // message.
    while (results.popError(reason)) {
        std::string where;
        for (const std::string& part : reason.context)
            where += part;
        error += (error.empty() ? "" : "; ") + where + ": " + reason.description;
    }
    return false;
}

std::vector<std::string> SchemaKeywords(const json& schema)
{
    std::set<std::string> keywords;
    CollectKeywords(schema, keywords);
    // The set's order makes the result sorted and free of duplicates.
    return std::vector<std::string>(keywords.begin(), keywords.end());
}

} // namespace e2e
