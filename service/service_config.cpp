#include "service_config.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <type_traits>
#include <vector>

#include <toml++/toml.h>

#include "settings_table.h"
#include "toml_guard.h"

namespace vrxd {
namespace {

// Longer delays than a day are a typo, not a policy.
constexpr double MAX_SECONDS = 86400;

using Problem = std::optional<std::string>;  // the reason a value is refused
using Apply = std::function<Problem(const toml::node&, ServiceConfig&)>;

// One configuration key: its section ("" for the top level), its name and how
// its value is checked and stored.
struct KeyRow {
    std::string_view section;
    std::string_view key;
    Apply apply;
};

constexpr std::array<Action, 5> ALL_ACTIONS{Action::Ignore, Action::Log, Action::Suspend, Action::Hibernate,
                                             Action::PowerOff};
constexpr std::array<std::string_view, ALARM_COUNT> ALARM_DELAY_KEYS{
    "over_voltage_delay", "low_voltage_delay", "over_temperature_delay", "low_temperature_delay", "fan_error_delay"};

std::string Quoted(std::string_view text) {
    std::string quoted = "\"";
    quoted.append(text).append("\"");
    return quoted;
}

template <class Field>
Apply Choice(Field field, std::initializer_list<Action> allowed) {
    std::vector<Action> choices(allowed);
    return [field, choices](const toml::node& node, ServiceConfig& config) -> Problem {
        std::string names;
        for (Action choice : choices) {
            names += (names.empty() ? "" : ", ") + Quoted(ActionName(choice));
            if (node.is_string() && node.ref<std::string>() == ActionName(choice)) {
                field(config) = choice;
                return std::nullopt;
            }
        }
        return "must be one of " + names;
    };
}

// Whole or fractional seconds, from 0 (or above 0 when `zero_allowed` is false) to a day.
Problem ReadSeconds(const toml::node& node, bool zero_allowed, Seconds& value) {
    const std::optional<double> seconds = node.is_number() ? node.value<double>() : std::nullopt;
    const bool in_range = seconds && std::isfinite(*seconds) && *seconds <= MAX_SECONDS &&
                          (zero_allowed ? *seconds >= 0 : *seconds > 0);
    if (!in_range) {
        return std::string("must be a number of seconds from ") + (zero_allowed ? "0" : "above 0") + " to " +
               std::to_string(static_cast<int>(MAX_SECONDS));
    }
    value = Seconds(*seconds);
    return std::nullopt;
}

template <class Field>
Apply Duration(Field field, bool zero_allowed = true) {
    return [field, zero_allowed](const toml::node& node, ServiceConfig& config) -> Problem {
        return ReadSeconds(node, zero_allowed, field(config));
    };
}

template <class Field>
Apply Switch(Field field) {
    return [field](const toml::node& node, ServiceConfig& config) -> Problem {
        if (!node.is_boolean()) return std::string("must be true or false");
        field(config) = node.ref<bool>();
        return std::nullopt;
    };
}

// "HH:MM:SS" as a string, or a TOML time of day.
template <class Field>
Apply TimeOfDayValue(Field field) {
    return [field](const toml::node& node, ServiceConfig& config) -> Problem {
        std::optional<vrxctl::TimeOfDay> time;
        if (node.is_string()) {
            time = vrxctl::ParseTimeOfDay(node.ref<std::string>());
        } else if (node.is_time()) {
            const toml::time& t = node.ref<toml::time>();
            time = vrxctl::TimeOfDay{t.hour, t.minute, t.second};
        }
        if (!time) return std::string("must be a time of day \"HH:MM:SS\"");
        field(config) = *time;
        return std::nullopt;
    };
}

template <class Field>
Apply AbsolutePath(Field field) {
    return [field](const toml::node& node, ServiceConfig& config) -> Problem {
        if (!node.is_string() || !node.ref<std::string>().starts_with('/')) {
            return std::string("must be an absolute path");
        }
        field(config) = node.ref<std::string>();
        return std::nullopt;
    };
}

template <class Field>
Apply Text(Field field) {
    return [field](const toml::node& node, ServiceConfig& config) -> Problem {
        if (!node.is_string()) return std::string("must be a string");
        field(config) = node.ref<std::string>();
        return std::nullopt;
    };
}

// An absolute path, or "" where the key may be left out.
template <class Field>
Apply OptionalPath(Field field) {
    return [field](const toml::node& node, ServiceConfig& config) -> Problem {
        if (!node.is_string() || !(node.ref<std::string>().empty() || node.ref<std::string>().starts_with('/'))) {
            return std::string("must be an absolute path");
        }
        field(config) = node.ref<std::string>();
        return std::nullopt;
    };
}

// A whole number from `low` to `high`.
template <class Field>
Apply Whole(Field field, long long low, long long high) {
    return [field, low, high](const toml::node& node, ServiceConfig& config) -> Problem {
        const std::optional<long long> value = node.is_integer() ? node.value<long long>() : std::nullopt;
        if (!value || *value < low || *value > high) {
            return "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        }
        field(config) = static_cast<std::remove_cvref_t<decltype(field(config))>>(*value);
        return std::nullopt;
    };
}

// A number from above 0 to `high`.
template <class Field>
Apply Positive(Field field, double high) {
    return [field, high](const toml::node& node, ServiceConfig& config) -> Problem {
        const std::optional<double> value = node.is_number() ? node.value<double>() : std::nullopt;
        if (!value || !std::isfinite(*value) || *value <= 0 || *value > high) {
            return "must be a number above 0, at most " + std::to_string(static_cast<long long>(high));
        }
        field(config) = *value;
        return std::nullopt;
    };
}

template <class Field>
Apply Boolean(Field field) {
    return [field](const toml::node& node, ServiceConfig& config) -> Problem {
        if (!node.is_boolean()) return std::string("must be true or false");
        field(config) = node.ref<bool>();
        return std::nullopt;
    };
}

// A topic to publish under: not empty, no wildcard, no empty level.
template <class Field>
Apply TopicPrefix(Field field) {
    return [field](const toml::node& node, ServiceConfig& config) -> Problem {
        const std::string* topic = node.is_string() ? &node.ref<std::string>() : nullptr;
        const bool valid = topic && !topic->empty() && topic->find_first_of("+#") == std::string::npos &&
                           !topic->starts_with('/') && !topic->ends_with('/') && topic->find("//") == std::string::npos;
        if (!valid) return std::string("must be a topic without wildcards or empty levels, such as \"homeassistant\"");
        field(config) = *topic;
        return std::nullopt;
    };
}

// "3.1.1" or 5 (or "5").
template <class Field>
Apply Protocol(Field field) {
    return [field](const toml::node& node, ServiceConfig& config) -> Problem {
        if ((node.is_string() && node.ref<std::string>() == "3.1.1")) {
            field(config) = 311;
        } else if ((node.is_string() && node.ref<std::string>() == "5") || (node.is_integer() && node.ref<int64_t>() == 5)) {
            field(config) = 5;
        } else {
            return std::string("must be \"3.1.1\" or 5");
        }
        return std::nullopt;
    };
}

constexpr std::string_view MODULES_SECTION = "ignition_off_modules";
// Above any vehicle's supply: a typo, not a floor.
constexpr long long MAX_SUPPLY_FLOOR_MV = 40000;

// The delay of one module's stage; the stages stay in the order they go off.
Apply ModuleDelay(std::string module) {
    return [module](const toml::node& node, ServiceConfig& config) -> Problem {
        ModuleStage stage{module, {}};
        if (Problem problem = ReadSeconds(node, true, stage.delay)) return problem;
        auto& stages = config.ignition_off_modules;
        std::erase_if(stages, [&](const ModuleStage& other) { return other.module == module; });
        stages.insert(std::upper_bound(stages.begin(), stages.end(), stage,
                                       [](const ModuleStage& a, const ModuleStage& b) { return a.delay < b.delay; }),
                      stage);
        return std::nullopt;
    };
}

void AddModuleKeys(std::vector<KeyRow>& rows) {
    // The rows' names outlive the table that built them.
    static const std::vector<std::string> modules = vrxctl::ModuleNames();
    for (const std::string& module : modules) rows.push_back({MODULES_SECTION, module, ModuleDelay(module)});
}

std::string ModuleList() {
    std::string names;
    for (const std::string& module : vrxctl::ModuleNames()) names += (names.empty() ? "" : ", ") + module;
    return names;
}

void AddTelemetryKeys(std::vector<KeyRow>& rows) {
    using C = ServiceConfig;
    const std::initializer_list<KeyRow> keys{
        {"metrics", "listen", Text([](C& c) -> auto& { return c.metrics.listen; })},
        {"mqtt", "host", Text([](C& c) -> auto& { return c.mqtt.host; })},
        {"mqtt", "port", Whole([](C& c) -> auto& { return c.mqtt.port; }, 1, 65535)},
        {"mqtt", "ca_file", OptionalPath([](C& c) -> auto& { return c.mqtt.ca_file; })},
        {"mqtt", "cert_file", OptionalPath([](C& c) -> auto& { return c.mqtt.cert_file; })},
        {"mqtt", "key_file", OptionalPath([](C& c) -> auto& { return c.mqtt.key_file; })},
        {"mqtt", "username", Text([](C& c) -> auto& { return c.mqtt.username; })},
        {"mqtt", "password_file", OptionalPath([](C& c) -> auto& { return c.mqtt.password_file; })},
        {"mqtt", "client_id", Text([](C& c) -> auto& { return c.mqtt.client_id; })},
        {"mqtt", "topic_prefix", Text([](C& c) -> auto& { return c.mqtt.topic_prefix; })},
        {"mqtt", "protocol", Protocol([](C& c) -> auto& { return c.mqtt.protocol; })},
        {"mqtt", "keep_alive", Duration([](C& c) -> auto& { return c.mqtt.keep_alive; }, false)},
        {"mqtt", "state_interval", Duration([](C& c) -> auto& { return c.mqtt.state_interval; }, false)},
        {"mqtt", "outbox", AbsolutePath([](C& c) -> auto& { return c.mqtt.outbox; })},
        {"mqtt", "outbox_max_messages", Whole([](C& c) -> auto& { return c.mqtt.outbox_max_messages; }, 1, 100000000)},
        {"mqtt", "outbox_max_age_days", Positive([](C& c) -> auto& { return c.mqtt.outbox_max_age_days; }, 3650)},
        {"mqtt", "homeassistant", Boolean([](C& c) -> auto& { return c.mqtt.homeassistant; })},
        {"mqtt", "homeassistant_prefix", TopicPrefix([](C& c) -> auto& { return c.mqtt.homeassistant_prefix; })},
    };
    rows.insert(rows.end(), keys);
}

std::vector<KeyRow> MakeKeyTable() {
    using A = Action;
    std::vector<KeyRow> rows{
        {"", "sleep_key",
         Choice([](ServiceConfig& c) -> auto& { return c.sleep_key; }, {A::Suspend, A::Hibernate, A::PowerOff, A::Ignore})},
        {"", "ignition_off",
         Choice([](ServiceConfig& c) -> auto& { return c.ignition_off; }, {A::PowerOff, A::Suspend, A::Ignore})},
        {"", "ignition_off_delay", Duration([](ServiceConfig& c) -> auto& { return c.ignition_off_delay; })},
        {"", "wake_at", TimeOfDayValue([](ServiceConfig& c) -> auto& { return c.wake_at; })},
        {"", "hook_dir", AbsolutePath([](ServiceConfig& c) -> auto& { return c.hook_dir; })},
        {"", "hook_timeout", Duration([](ServiceConfig& c) -> auto& { return c.hook_timeout; }, false)},
        {"", "profile", OptionalPath([](ServiceConfig& c) -> auto& { return c.profile; })},
        {"", "profile_check_interval",
         Duration([](ServiceConfig& c) -> auto& { return c.profile_check_interval; }, false)},
        {"", "state_dir", AbsolutePath([](ServiceConfig& c) -> auto& { return c.state_dir; })},
        {"", "keep_awake", Switch([](ServiceConfig& c) -> auto& { return c.keep_awake; })},
        {"", "keep_awake_limit", Duration([](ServiceConfig& c) -> auto& { return c.keep_awake_limit; })},
        {"", "supply_floor_mv", Whole([](ServiceConfig& c) -> auto& { return c.supply_floor_mv; }, 0, MAX_SUPPLY_FLOOR_MV)},
        {"", "supply_floor_delay", Duration([](ServiceConfig& c) -> auto& { return c.supply_floor_delay; })},
    };
    for (std::size_t alarm = 0; alarm < ALARM_COUNT; ++alarm) {
        rows.push_back({"alarms", ALARM_KEYS[alarm],
                        Choice([alarm](ServiceConfig& c) -> auto& { return c.alarms[alarm].action; },
                               {A::Log, A::PowerOff})});
        rows.push_back({"alarms", ALARM_DELAY_KEYS[alarm],
                        Duration([alarm](ServiceConfig& c) -> auto& { return c.alarms[alarm].delay; })});
    }
    AddModuleKeys(rows);
    AddTelemetryKeys(rows);
    return rows;
}

const std::vector<KeyRow>& KeyTable() {
    static const std::vector<KeyRow> rows = MakeKeyTable();
    return rows;
}

const KeyRow* FindKey(std::string_view section, std::string_view key) {
    for (const KeyRow& row : KeyTable()) {
        if (row.section == section && row.key == key) return &row;
    }
    return nullptr;
}

bool IsSection(std::string_view name) {
    for (const KeyRow& row : KeyTable()) {
        if (!row.section.empty() && row.section == name) return true;
    }
    return false;
}

std::string Located(const std::string& path, const toml::source_region& where, const std::string& reason) {
    return path + ":" + std::to_string(where.begin.line) + ": " + reason;
}

// Applies every key of `table` (the top level when `section` is empty);
// gives the first refusal.
Problem ApplyTable(const toml::table& table, std::string_view section, const std::string& path, ServiceConfig& config) {
    for (auto&& [key, node] : table) {
        const std::string name(key.str());
        if (section.empty() && IsSection(name)) {
            const toml::table* inner = node.as_table();
            if (!inner) return Located(path, key.source(), Quoted(name) + " must be a table: [" + name + "]");
            if (Problem problem = ApplyTable(*inner, name, path, config)) return problem;
            continue;
        }
        const KeyRow* row = FindKey(section, name);
        if (!row) {
            if (section == MODULES_SECTION) {
                return Located(path, key.source(),
                               Quoted(name) + " is not a module of the board; the modules: " + ModuleList());
            }
            const std::string where = section.empty() ? "" : " in [" + std::string(section) + "]";
            return Located(path, key.source(),
                           (node.is_table() ? "unknown section [" + name + "]" : "unknown key " + Quoted(name) + where));
        }
        if (Problem problem = row->apply(node, config)) {
            return Located(path, node.source(), Quoted(name) + " " + *problem);
        }
        config.given_at[section.empty() ? name : std::string(section) + "." + name] =
            path + ":" + std::to_string(node.source().begin.line);
    }
    return std::nullopt;
}

ConfigLoad Refused(std::string error) { return {std::nullopt, std::move(error), false}; }

}  // namespace

std::string_view ActionName(Action action) {
    constexpr std::array<std::string_view, ALL_ACTIONS.size()> NAMES{"ignore", "log", "suspend", "hibernate",
                                                                     "poweroff"};
    return NAMES[static_cast<std::size_t>(action)];
}

std::optional<Action> ActionNamed(std::string_view name) {
    for (Action action : ALL_ACTIONS) {
        if (ActionName(action) == name) return action;
    }
    return std::nullopt;
}

std::string DefaultStateDirectory() {
    const char* given = std::getenv("STATE_DIRECTORY");
    if (!given || *given != '/') return "/var/lib/vrx4620";
    const std::string_view folders(given);
    return std::string(folders.substr(0, folders.find(':')));
}

ConfigLoad ParseServiceConfig(std::string_view text, const std::string& path) {
    if (const std::optional<vrxctl::TomlTextProblem> unparsable = vrxctl::FindUnparsableCharacter(text)) {
        return Refused(path + ":" + std::to_string(unparsable->line) + ": " + unparsable->reason);
    }
    try {
        const toml::table document = toml::parse(text, path);
        ServiceConfig config;
        if (Problem problem = ApplyTable(document, "", path, config)) return Refused(*problem);
        return {config, "", false};
    } catch (const toml::parse_error& error) {
        return Refused(Located(path, error.source(), std::string(error.description())));
    }
}

ConfigLoad LoadServiceConfig(const std::string& path, ConfigFile file) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) return Refused(path + ": cannot read: " + std::strerror(EISDIR));
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int error = errno;
        if (error == ENOENT && file == ConfigFile::Optional) return {ServiceConfig{}, "", true};
        return Refused(path + ": cannot read: " + std::strerror(error));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return Refused(path + ": cannot read: " + std::strerror(errno));
    return ParseServiceConfig(text.str(), path);
}

}  // namespace vrxd
