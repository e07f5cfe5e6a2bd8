// A validator for the part of JSON Schema the tool's schema uses: type,
// properties, required, additionalProperties, items, enum, pattern, oneOf
// and $ref to a place in the same document.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vrxctl_test {

class JsonSchema {
public:
    explicit JsonSchema(nlohmann::json document) : m_document(std::move(document)) {}
    static JsonSchema FromFile(const std::string& path);

    // Why `instance` does not fit the schema at `pointer` ("" for the whole
    // schema, "/$defs/settings" for one definition); empty when it fits.
    std::vector<std::string> Check(const nlohmann::json& instance, const std::string& pointer = "") const;

private:
    using Errors = std::vector<std::string>;
    void CheckValue(const nlohmann::json& schema, const nlohmann::json& instance, const std::string& where,
                    Errors& errors) const;
    void CheckObject(const nlohmann::json& schema, const nlohmann::json& instance, const std::string& where,
                     Errors& errors) const;
    void CheckOneOf(const nlohmann::json& choices, const nlohmann::json& instance, const std::string& where,
                    Errors& errors) const;

    nlohmann::json m_document;
};

}  // namespace vrxctl_test
