#include "json_schema.h"

#include <algorithm>
#include <fstream>
#include <regex>

namespace vrxctl_test {
namespace {

using nlohmann::json;

bool HasType(const json& instance, const std::string& type) {
    if (type == "object") return instance.is_object();
    if (type == "array") return instance.is_array();
    if (type == "string") return instance.is_string();
    if (type == "integer") return instance.is_number_integer();
    if (type == "number") return instance.is_number();
    if (type == "boolean") return instance.is_boolean();
    return type == "null" && instance.is_null();
}

bool HasAnyType(const json& instance, const json& types) {
    if (types.is_string()) return HasType(instance, types.get<std::string>());
    return std::ranges::any_of(types, [&](const json& type) { return HasType(instance, type.get<std::string>()); });
}

}  // namespace

JsonSchema JsonSchema::FromFile(const std::string& path) {
    std::ifstream file(path);
    return JsonSchema(json::parse(file));
}

std::vector<std::string> JsonSchema::Check(const json& instance, const std::string& pointer) const {
    Errors errors;
    CheckValue(m_document.at(json::json_pointer(pointer)), instance, "", errors);
    return errors;
}

void JsonSchema::CheckValue(const json& schema, const json& instance, const std::string& where, Errors& errors) const {
    const std::string at = where.empty() ? "(top)" : where;
    if (schema.contains("$ref")) {
        const std::string reference = schema["$ref"].get<std::string>();
        CheckValue(m_document.at(json::json_pointer(reference.substr(1))), instance, where, errors);
    }
    if (schema.contains("type") && !HasAnyType(instance, schema["type"])) {
        errors.push_back(at + ": " + instance.dump() + " is not of type " + schema["type"].dump());
        return;
    }
    if (schema.contains("enum") && std::ranges::find(schema["enum"], instance) == schema["enum"].end()) {
        errors.push_back(at + ": " + instance.dump() + " is not one of " + schema["enum"].dump());
    }
    if (schema.contains("pattern") && instance.is_string() &&
        !std::regex_search(instance.get<std::string>(), std::regex(schema["pattern"].get<std::string>()))) {
        errors.push_back(at + ": " + instance.dump() + " does not match " + schema["pattern"].dump());
    }
    if (instance.is_object()) {
        CheckObject(schema, instance, where, errors);
    }
    if (schema.contains("items") && instance.is_array()) {
        for (std::size_t i = 0; i < instance.size(); ++i) {
            CheckValue(schema["items"], instance[i], where + "/" + std::to_string(i), errors);
        }
    }
    if (schema.contains("oneOf")) {
        CheckOneOf(schema["oneOf"], instance, where, errors);
    }
}

void JsonSchema::CheckObject(const json& schema, const json& instance, const std::string& where,
                             Errors& errors) const {
    const json properties = schema.value("properties", json::object());
    for (const auto& [name, value] : instance.items()) {
        if (properties.contains(name)) {
            CheckValue(properties[name], value, where + "/" + name, errors);
        } else if (schema.contains("additionalProperties") && schema["additionalProperties"] == false) {
            errors.push_back(where + "/" + name + ": not allowed here");
        } else if (schema.contains("additionalProperties") && schema["additionalProperties"].is_object()) {
            CheckValue(schema["additionalProperties"], value, where + "/" + name, errors);
        }
    }
    for (const json& name : schema.value("required", json::array())) {
        if (!instance.contains(name.get<std::string>())) {
            errors.push_back(where + ": lacks " + name.dump());
        }
    }
}

void JsonSchema::CheckOneOf(const json& choices, const json& instance, const std::string& where,
                            Errors& errors) const {
    std::size_t fitting = 0;
    std::string reasons;
    for (const json& choice : choices) {
        Errors choice_errors;
        CheckValue(choice, instance, where, choice_errors);
        fitting += choice_errors.empty() ? 1 : 0;
        for (const std::string& reason : choice_errors) reasons += "\n    " + reason;
    }
    if (fitting != 1) {
        errors.push_back((where.empty() ? "(top)" : where) + ": fits " + std::to_string(fitting) +
                         " of the oneOf choices, not one" +
                         (fitting == 0 ? reasons : ""));
    }
}

}  // namespace vrxctl_test
