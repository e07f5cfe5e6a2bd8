// The board's properties on the bus (io.vrx4620.Board1), one row each: the
// D-Bus name, the tool's setting that holds the value (a row of the board
// reader's table) with which of its fields, and the shape the numbers take
// on the bus. The vtable, the getters and the change signals all work from
// this one table.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "board_names.h"
#include "board_reading.h"

namespace vrxd {

enum class PropertyShape {
    Switch,        // b: a field's 0/1
    Number,        // u: a field's number
    Text,          // s: a field as the tool shows it ("VRX46M05", "smart")
    Described,     // s: the whole setting as the tool shows it ("12:30:00", "1.4")
    DelaySeconds,  // u: a delay option's duration
    Switches,      // ab: `count` fields from `field` on
    Numbers,       // au
    Texts,         // as
    Answering,     // b: whether the board answers, from the service's state
};

struct BoardProperty {
    std::string_view name;     // "SupplyMillivolts"
    std::string_view setting;  // the tool's setting: "supply-voltage"; empty for Answering
    PropertyShape shape = PropertyShape::Number;
    std::size_t field = 0;
    std::size_t count = 1;                            // the array shapes' fields
    std::span<const vrxctl::TimerChoice> timers{};    // DelaySeconds' durations by option
};

using PropertyValue =
    std::variant<bool, std::uint32_t, std::string, std::vector<bool>, std::vector<std::uint32_t>, std::vector<std::string>>;

std::span<const BoardProperty> BoardProperties();
const char* Signature(PropertyShape shape);

// The values of the properties from what the reader last read of each row of
// its table (`rows`, indexed as BoardValueTable; empty: never read).
class BoardPropertyValues {
public:
    BoardPropertyValues();
    // Keeps the rows the reading has; a row it could not read keeps its last values.
    void Update(const BoardReading& reading);
    void SetAnswering(bool answering) { m_answering = answering; }
    PropertyValue Value(const BoardProperty& property) const;

private:
    std::vector<std::optional<std::vector<int>>> m_rows;
    std::vector<std::size_t> m_row_of;  // per property: its row in BoardValueTable
    bool m_answering = false;
};

int AppendValue(sd_bus_message* message, const PropertyValue& value);

}  // namespace vrxd
