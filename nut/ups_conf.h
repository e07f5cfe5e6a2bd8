// ups.conf: global settings first, then one [section] per device, each line
// "name = value" or a flag alone ("nolock").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrxnut {

using ConfEntries = std::vector<std::pair<std::string, std::string>>;  // a flag alone has ""

struct UpsSection {
    std::string name;
    ConfEntries entries;
};

struct UpsConf {
    ConfEntries globals;
    std::vector<UpsSection> sections;

    const UpsSection* Section(std::string_view name) const;
};

struct ParsedUpsConf {
    std::optional<UpsConf> conf;
    std::string error;  // "ups.conf:7: a quote is left open"
};

ParsedUpsConf ParseUpsConf(std::string_view text, const std::string& file_name);
ParsedUpsConf ReadUpsConf(const std::string& path);

// The value of the last entry called `name`, if any.
std::optional<std::string> Lookup(const ConfEntries& entries, std::string_view name);

}  // namespace vrxnut
