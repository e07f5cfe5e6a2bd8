// Every value of the board the tool can read or set, one row each: its name,
// how it is read and written through the library, how the user types it and
// how it is shown. `get`, `set`, `status`, `info` and their help all work
// from this one table.
#pragma once

#include "checked.h"
#include "json_value.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "value_formats.h"

namespace vrxctl {

using Values = std::vector<int>;

// A value the writer fills in from the board's current setting.
inline constexpr int KEEP_CURRENT = -1;

struct Field {
    std::string_view key{};  // JSON member, and the placeholder in usage texts
    std::string_view label{};  // shown before the value; may be empty
    const ValueFormat* format = nullptr;
    std::optional<int> when_omitted{};  // a trailing argument the user may leave out
};

using ParseOutcome = Checked<Values>;

enum class SettingGroup { Identity, Board };

struct Setting {
    std::string_view name{};  // "power-off-delay"
    std::string_view label{};  // "power-off delay"
    std::string help{};
    SettingGroup group = SettingGroup::Board;
    std::vector<Field> fields{};
    int (*read)(std::span<int> values) = nullptr;         // null: the board cannot report it
    int (*write)(std::span<const int> values) = nullptr;  // null: it cannot be set
    // Arguments that do not map one to one onto the fields, with their usage text.
    ParseOutcome (*parse)(const Setting& setting, std::span<const std::string> arguments) = nullptr;
    std::string arguments_syntax{};
    // A text other than the fields joined with commas.
    std::string (*describe)(const Setting& setting, std::span<const int> values) = nullptr;
    // The arguments that `parse` reads back as `values`.
    std::vector<std::string> (*unparse)(const Setting& setting, std::span<const int> values) = nullptr;
    // A module's switches (a radio, a power output): the service may switch
    // it off while the ignition is off, as `set NAME off` does.
    bool module = false;

    bool Readable() const { return read != nullptr; }
    bool Writable() const { return write != nullptr; }
    // What `set NAME off` writes: "off" for each field that must be given.
    ParseOutcome OffValues() const;
    // Whether `values` (read from the board) has every switch off that OffValues turns off.
    bool IsOff(std::span<const int> values) const;
    std::string ArgumentSyntax() const;
    ParseOutcome ParseArguments(std::span<const std::string> arguments) const;
    // The arguments that ParseArguments reads back as `values`: what a file
    // of settings holds ("5m", "on"; "37", "0", "100").
    std::vector<std::string> Arguments(std::span<const int> values) const;
    std::string Describe(std::span<const int> values) const;
    // "supply_voltage": the member of the JSON object that carries it.
    std::string JsonKey() const;
    Json ToJson(std::span<const int> values) const;
};

std::span<const Setting> Settings();
const Setting* FindSetting(std::string_view name);
std::vector<std::string> SettingNames(bool (Setting::*which)() const);
// The modules' names ("wwan", "wifi", ...), in the table's order.
std::vector<std::string> ModuleNames();
// The setting `name` names, when it can be read or changed as `able` asks;
// else the message why not ("unknown setting 'fan-mod'; did you mean
// 'fan-mode'?", "setting 'inputs' cannot be changed"), suggesting from `names`.
Checked<const Setting*> SettingNamed(const std::string& name, bool (Setting::*able)() const,
                                     std::string_view unable, const std::vector<std::string>& names);

// One item of a setting whose fields share one format, such as one LED of
// "leds". The board takes only the whole setting, so changing an item reads
// the whole, changes the item and writes the whole back.
struct ItemChange {
    std::size_t index = 0;  // of the field
    int value = 0;
};

struct ItemSetting {
    std::string_view name{};   // "led"
    std::string_view whole{};  // "leds"

    const Setting& Whole() const;
    std::string Help() const;
    std::string ArgumentSyntax() const;  // "N off|red|green (N 1..5)"
    Checked<ItemChange> ParseArguments(std::span<const std::string> arguments) const;
};

std::span<const ItemSetting> ItemSettings();
const ItemSetting* FindItemSetting(std::string_view name);
// The names `set` takes: the writable settings, then the items.
std::vector<std::string> ChangeableNames();

struct Reading {
    int result = 0;
    Values values;
};
Reading ReadSetting(const Setting& setting);
int WriteSetting(const Setting& setting, const Values& values);

}  // namespace vrxctl
