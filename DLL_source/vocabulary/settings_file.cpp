#include "settings_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "suggestions.h"
#include "text_parsing.h"
#include "toml_guard.h"

namespace vrxctl {
namespace {

int LineOf(const toml::source_region& where) { return static_cast<int>(where.begin.line); }

std::vector<std::string> FileSettingNames() {
    std::vector<std::string> names;
    for (const Setting* setting : FileSettings()) names.emplace_back(setting->name);
    return names;
}

// Why a name of the table cannot be a key of the file.
std::string NotAFileSetting(const Setting& setting) {
    if (!setting.Readable()) {
        return std::string(setting.name) +
               " cannot be kept in a file, as the board cannot report it; apply sets the board's clock from this "
               "computer's local time before it writes a wake-up time";
    }
    return std::string(setting.name) + " cannot be set: the board only reports it";
}

std::string TimeText(const toml::time& time) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(time.hour),
                  static_cast<unsigned>(time.minute), static_cast<unsigned>(time.second));
    return text;
}

// One argument of `set` from a TOML value: a string as it is, a number in
// decimal, true/false as on/off, a time of day as HH:MM:SS.
std::optional<std::string> Argument(const toml::node& value) {
    if (const auto* text = value.as_string()) return text->get();
    if (const auto* number = value.as_integer()) return std::to_string(number->get());
    if (const auto* flag = value.as_boolean()) return flag->get() ? "on" : "off";
    if (const auto* time = value.as_time()) return TimeText(time->get());
    return std::nullopt;
}

Checked<std::vector<std::string>> Arguments(const Setting& setting, const toml::node& value) {
    std::vector<std::string> arguments;
    if (const auto* items = value.as_array()) {
        for (const toml::node& item : *items) {
            std::optional<std::string> argument = Argument(item);
            if (!argument) break;
            arguments.push_back(*argument);
        }
        if (arguments.size() == items->size() && !arguments.empty()) return {arguments, {}};
    } else if (std::optional<std::string> argument = Argument(value)) {
        return {std::vector<std::string>{*argument}, {}};
    }
    return {std::nullopt, std::string(setting.name) + " takes " + setting.ArgumentSyntax() +
                              ": a string, a number, true/false, or an array of them"};
}

// Where the table puts the setting: files list them in its order, and
// apply writes them in it.
std::size_t TableIndex(const Setting* setting) { return static_cast<std::size_t>(setting - Settings().data()); }

void ReadEntry(const toml::key& key, const toml::node& value, SettingsFile& file) {
    const int line = LineOf(key.source());
    const Setting* setting = FindSetting(key.str());
    if (setting == nullptr) {
        file.problems.push_back({line, UnknownNameMessage("setting", key.str(), FileSettingNames())});
        return;
    }
    if (!IsFileSetting(*setting)) {
        file.problems.push_back({line, NotAFileSetting(*setting)});
        return;
    }
    Checked<std::vector<std::string>> arguments = Arguments(*setting, value);
    if (!arguments.value) {
        file.problems.push_back({line, arguments.error});
        return;
    }
    ParseOutcome values = setting->ParseArguments(*arguments.value);
    if (!values.value) {
        file.problems.push_back({line, values.error});
        return;
    }
    file.settings.push_back({setting, *values.value, line});
}

// A number as a TOML integer, anything else as a basic string.
std::string ValueText(const std::string& argument) {
    if (ParseDecimal(argument)) return argument;
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string TomlValue(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1) return ValueText(arguments.front());
    std::string array = "[";
    for (const std::string& argument : arguments) {
        array += (array.size() > 1 ? ", " : "") + ValueText(argument);
    }
    return array + "]";
}

// The parser finds a key given twice, as "... cannot redefine existing
// string 'fan-mode'".
std::string ParseErrorReason(std::string_view description) {
    const std::size_t redefined = description.find("redefine existing");
    const std::size_t key_end = description.rfind('\'');
    const std::size_t key_start = key_end == std::string_view::npos ? key_end : description.rfind('\'', key_end - 1);
    if (redefined == std::string_view::npos || key_start == std::string_view::npos || key_start < redefined) {
        return std::string(description);
    }
    return std::string(description.substr(key_start + 1, key_end - key_start - 1)) + " is given twice";
}

}  // namespace

bool IsFileSetting(const Setting& setting) { return setting.Writable() && setting.Readable(); }

std::vector<const Setting*> FileSettings() {
    std::vector<const Setting*> settings;
    for (const Setting& setting : Settings()) {
        if (IsFileSetting(setting)) settings.push_back(&setting);
    }
    return settings;
}

std::vector<const Setting*> SettingsFile::Settings() const {
    std::vector<const Setting*> named;
    for (const FileSetting& entry : settings) named.push_back(entry.setting);
    return named;
}

std::string SettingsFile::ProblemText(const FileProblem& problem) const {
    std::string text = name;
    if (problem.line > 0) text.append(":").append(std::to_string(problem.line));
    return text.append(": ").append(problem.reason);
}

SettingsFile ParseSettingsFile(std::string_view text, const std::string& name) {
    SettingsFile file{.name = name};
    if (std::optional<TomlTextProblem> unparsable = FindUnparsableCharacter(text)) {
        file.problems.push_back({unparsable->line, unparsable->reason});
        return file;
    }
    toml::table table;
    try {
        table = toml::parse(text, name);
    } catch (const toml::parse_error& error) {
        file.problems.push_back({LineOf(error.source()), ParseErrorReason(error.description())});
        return file;
    }
    for (const auto& [key, value] : table) ReadEntry(key, value, file);
    std::ranges::sort(file.settings, {}, [](const FileSetting& entry) { return TableIndex(entry.setting); });
    std::ranges::sort(file.problems, {}, &FileProblem::line);
    return file;
}

SettingsFile ReadSettingsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const int error = in ? EISDIR : errno;
    std::error_code ignored;
    if (!in || std::filesystem::is_directory(path, ignored)) {
        SettingsFile file{.name = path};
        file.problems.push_back({0, "cannot be read (" + std::string(std::strerror(error)) + ")"});
        return file;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ParseSettingsFile(text, path);
}

std::string FormatSettingsFile(const std::vector<std::string>& header, const std::vector<BoardValue>& settings) {
    std::string text;
    for (const std::string& line : header) text += "# " + line + "\n";
    for (const BoardValue& entry : settings) {
        const Setting& setting = *entry.setting;
        text += "\n# " + setting.help + "\n# " + std::string(setting.name) + ": " + setting.ArgumentSyntax() + "\n";
        text += std::string(setting.name) + " = " + TomlValue(setting.Arguments(entry.values)) + "\n";
    }
    return text;
}

}  // namespace vrxctl
