// The board's values as the fleet and the bus see them: one table of what is
// read (which export, its values' names, how the metrics and the state
// message show them), one thread that reads them all every second through the
// library, and the latest reading for anyone to take. Nothing else reads the
// board for the fleet or the bus: a scrape, a state message or a bus client
// never waits for the MCU.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "component_thread.h"

namespace vrxd {

inline constexpr std::size_t MAX_VALUES_PER_READ = 5;

// One export of the library and what its values mean.
struct BoardValueRow {
    std::string_view state_key;   // the state message's key ("supply_voltage_millivolts", "inputs")
    std::string_view metric;      // "vrx4620_supply_voltage_volts"; "" when not a metric
    std::string_view help;
    std::string_view label;       // the metric's label when the row has several values ("fan")
    // One per value: the label's value and the state's inner key; left empty,
    // the setting's field keys ("cpu", "top", "kit").
    std::vector<std::string_view> names;
    double metric_divisor = 1;    // 1000: millivolts to volts
    bool switches = false;        // 0/1 values, true/false in the state message
    bool discrete = false;        // a change is news at once (not a wandering measurement)
    bool once = false;            // read at the first success only (versions)
    int (*read)(int* values) = nullptr;  // the library's export, DEV_OK when read; null: the setting's read
    std::string_view setting{};   // the tool's setting whose fields these values are, in order ("wwan")
    // Set: the values come from the values of the row whose `source` is
    // `from`, so that one read of the board gives all the rows that need
    // it; DEV_OK when they do.
    int (*derive)(const std::vector<int>& source, int* values) = nullptr;
    std::string_view from{};
    std::string_view source{};  // a row read only for others to derive from: its name
};

const std::vector<BoardValueRow>& BoardValueTable();

struct BoardReading {
    std::chrono::system_clock::time_point when{};
    // Per row of the table: its values, empty when that read failed.
    std::vector<std::optional<std::vector<int>>> values;
    // Per row: the library's result, DEV_OK where values are given.
    std::vector<int> results;

    // The values of the row of setting `setting`, empty when it failed; with
    // `result`, what the library said.
    const std::optional<std::vector<int>>& Of(std::string_view setting, int* result = nullptr) const;
    bool Complete() const;
    // Whether a discrete value (switch, input, mode) differs from `other`'s.
    bool DiscreteChangeFrom(const BoardReading& other) const;
};

// A board that let this many reads in a row time out has stopped answering:
// the rest of the reading is left out rather than waited for a second each.
inline constexpr int TIMEOUTS_BEFORE_GIVING_UP = 3;

// Reads the table through the library's exports (already connected), until
// `stopping` says so.
BoardReading ReadBoard(const BoardReading* previous, const std::function<bool()>& stopping = {});

class BoardReader {
public:
    using Listener = std::function<void(const BoardReading& reading, bool discrete_change)>;

    explicit BoardReader(std::chrono::milliseconds interval = std::chrono::seconds(1));
    ~BoardReader();
    BoardReader(const BoardReader&) = delete;
    BoardReader& operator=(const BoardReader&) = delete;

    // Called on the reader's thread after each reading; add before Start.
    void AddListener(Listener listener);
    // Starts reading, unless it reads already; from any thread. False, with
    // why in `error`, when its thread cannot start.
    bool Start(std::string& error);
    void Stop();

    // The newest reading; empty before the first.
    std::optional<BoardReading> Latest() const;

private:
    void Loop();

    const std::chrono::milliseconds m_interval;
    std::vector<Listener> m_listeners;
    mutable std::mutex m_mutex;
    std::optional<BoardReading> m_latest;
    std::mutex m_start_mutex;  // Start and Stop, which may come from several threads
    vrx::runtime::ComponentThread m_thread;
};

}  // namespace vrxd
