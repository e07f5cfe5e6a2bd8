#include "ups_conf.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "words.h"

namespace vrxnut {
namespace {

// "name=value" written without blanks is one word; NUT reads it as three.
std::vector<std::string> WithEqualsApart(std::vector<std::string> words) {
    if (words.size() == 1 && words[0].find('=') != std::string::npos && words[0].front() != '[') {
        const std::size_t equals = words[0].find('=');
        return {words[0].substr(0, equals), "=", words[0].substr(equals + 1)};
    }
    return words;
}

ParsedUpsConf Failed(const std::string& file_name, int line, const std::string& why) {
    return {std::nullopt, file_name + ":" + std::to_string(line) + ": " + why};
}

}  // namespace

const UpsSection* UpsConf::Section(std::string_view name) const {
    for (const UpsSection& section : sections) {
        if (section.name == name) return &section;
    }
    return nullptr;
}

ParsedUpsConf ParseUpsConf(std::string_view text, const std::string& file_name) {
    UpsConf conf;
    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::optional<std::vector<std::string>> split = SplitWords(line);
        if (!split) return Failed(file_name, number, "a quote is left open or a backslash ends the line");
        std::vector<std::string> words = WithEqualsApart(std::move(*split));
        if (words.empty()) continue;
        const std::string& first = words[0];
        if (first.size() >= 2 && first.front() == '[' && first.back() == ']' && words.size() == 1) {
            conf.sections.push_back({first.substr(1, first.size() - 2), {}});
            continue;
        }
        ConfEntries& entries = conf.sections.empty() ? conf.globals : conf.sections.back().entries;
        if (words.size() == 1) {
            entries.emplace_back(first, "");
        } else if (words.size() == 3 && words[1] == "=") {
            entries.emplace_back(first, words[2]);
        } else {
            return Failed(file_name, number, "expected \"name = value\" or a flag alone");
        }
    }
    return {std::move(conf), {}};
}

ParsedUpsConf ReadUpsConf(const std::string& path) {
    std::ifstream file(path);
    if (!file) return {std::nullopt, path + ": cannot read: " + std::strerror(errno)};
    std::stringstream text;
    text << file.rdbuf();
    return ParseUpsConf(text.str(), path);
}

std::optional<std::string> Lookup(const ConfEntries& entries, std::string_view name) {
    std::optional<std::string> found;
    for (const auto& [key, value] : entries) {
        if (key == name) found = value;
    }
    return found;
}

}  // namespace vrxnut
