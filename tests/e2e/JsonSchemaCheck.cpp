/*
 * Checks a JSON value against a schema by walking both trees together, and stops at the first rule
 * that fails. ValidateJson starts the recursive Check at the root with the path "$"; each level
 * extends that path, so a message points at the failing element, such as $.devices[0].port. The
 * root schema travels unchanged through the recursion because references are looked up there,
 * while the schema argument narrows to the part in force.
 */
#include "JsonSchemaCheck.h"

namespace e2e {
namespace {

using nlohmann::json;

// Integers also count as "number", but a literal such as 5.0 is stored as floating point and so is
// not an "integer". An unknown type name matches nothing.
bool HasType(const json& value, const std::string& type)
{
    if (type == "null")
        return value.is_null();
    if (type == "boolean")
        return value.is_boolean();
    if (type == "integer")
        return value.is_number_integer();
    if (type == "number")
        return value.is_number();
    if (type == "string")
        return value.is_string();
    if (type == "array")
        return value.is_array();
    if (type == "object")
        return value.is_object();
    return false;
}

bool Check(const json& root, const json& schema, const json& value, const std::string& path, std::string& error)
{
    // A reference replaces the whole schema: keywords beside $ref are not looked at. The path
    // stays the same, since the value has not changed.
    if (schema.contains("$ref")) {
        const std::string ref = schema["$ref"];
        const std::string prefix = "#/$defs/";
        if (ref.compare(0, prefix.size(), prefix) != 0 || !root["$defs"].contains(ref.substr(prefix.size()))) {
            error = path + ": unknown $ref " + ref;
            return false;
        }
        return Check(root, root["$defs"][ref.substr(prefix.size())], value, path, error);
    }
    if (schema.contains("oneOf")) {
        int matches = 0;
        std::string reasons;
        for (const json& option : schema["oneOf"]) {
            // Failures of single options go to their own string, so a value that matches a later
            // option leaves the caller's error untouched.
            std::string reason;
            if (Check(root, option, value, path, reason))
                ++matches;
            else
                reasons += "\n  " + reason;
        }
        // Two matches fail just as none does, but the reasons are listed only for none.
        if (matches != 1) {
            error = path + ": matches " + std::to_string(matches) + " of the oneOf schemas" +
                    (matches == 0 ? reasons : std::string());
            return false;
        }
    }
    if (schema.contains("type")) {
        const json& type = schema["type"];
        bool ok = false;
        if (type.is_string())
            ok = HasType(value, type);
        for (const json& one : type.is_array() ? type : json::array())
            ok = ok || HasType(value, one);
        if (!ok) {
            error = path + ": " + value.dump() + " is not of type " + type.dump();
            return false;
        }
    }
    if (schema.contains("const") && value != schema["const"]) {
        error = path + ": " + value.dump() + " is not " + schema["const"].dump();
        return false;
    }
    if (schema.contains("enum")) {
        bool found = false;
        for (const json& one : schema["enum"])
            found = found || one == value;
        if (!found) {
            error = path + ": " + value.dump() + " is not one of " + schema["enum"].dump();
            return false;
        }
    }
    // The bound itself is allowed, and values that are not numbers pass.
    if (schema.contains("minimum") && value.is_number() && value.get<double>() < schema["minimum"].get<double>()) {
        error = path + ": " + value.dump() + " is below the minimum";
        return false;
    }
    if (value.is_object()) {
        for (const json& key : schema.value("required", json::array())) {
            if (!value.contains(key.get<std::string>())) {
                error = path + ": missing key " + key.dump();
                return false;
            }
        }
        // A key outside properties is accepted unless additionalProperties is false.
        const json properties = schema.value("properties", json::object());
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (properties.contains(it.key())) {
                if (!Check(root, properties[it.key()], it.value(), path + "." + it.key(), error))
                    return false;
            } else if (schema.contains("additionalProperties") && schema["additionalProperties"] == false) {
                error = path + ": key \"" + it.key() + "\" is not allowed";
                return false;
            }
        }
    }
    if (value.is_array() && schema.contains("items")) {
        for (size_t i = 0; i < value.size(); ++i) {
            if (!Check(root, schema["items"], value[i], path + "[" + std::to_string(i) + "]", error))
                return false;
        }
    }
    return true;
}

} // namespace

bool ValidateJson(const nlohmann::json& schema, const nlohmann::json& value, std::string& error)
{
    return Check(schema, schema, value, "$", error);
}

} // namespace e2e
