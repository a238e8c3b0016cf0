#include "KeyValueText.h"

#include <utility>
#include <vector>

namespace host {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

std::string Scalar(const nlohmann::json& value)
{
    if (value.is_null())
        return "--";
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (value.is_string())
        return text.substr(1, text.size() - 2);
    return text;
}

void Flatten(const std::string& key, const nlohmann::json& value, Lines& out)
{
    if (value.is_object()) {
        for (auto item = value.begin(); item != value.end(); ++item)
            Flatten(key + "." + item.key(), item.value(), out);
    } else if (value.is_array()) {
        out.emplace_back(key + ".length", std::to_string(value.size()));
        for (size_t i = 0; i < value.size(); ++i)
            Flatten(key + ".value[" + std::to_string(i + 1) + "]", value[i], out);
    } else {
        out.emplace_back(key, Scalar(value));
    }
}

} // namespace

std::string KeyValueLines(const nlohmann::json& record)
{
    static const char* const kFirst[] = {"v", "t", "type", "text"};
    Lines lines;
    for (const char* key : kFirst) {
        if (record.contains(key))
            Flatten(key, record[key], lines);
    }
    for (auto item = record.begin(); item != record.end(); ++item) {
        bool first = false;
        for (const char* key : kFirst)
            first = first || item.key() == key;
        if (!first)
            Flatten(item.key(), item.value(), lines);
    }
    size_t width = 0;
    for (const auto& line : lines)
        width = std::max(width, line.first.size());
    std::string out;
    for (const auto& line : lines)
        out += line.first + std::string(width - line.first.size(), ' ') + " : " + line.second + "\n";
    return out;
}

} // namespace host
