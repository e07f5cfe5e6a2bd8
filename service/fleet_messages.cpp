#include "fleet_messages.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "local_clock.h"
#include "service_config.h"

namespace vrxd {
namespace {

using Json = nlohmann::ordered_json;

std::string Dumped(const Json& message) { return message.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json Value(const BoardValueRow& row, int value) {
    if (row.switches) return value != 0;
    return value;
}

}  // namespace

std::optional<PendingActionView> EarliestPendingAction(const PolicyStatus& status) {
    const auto earliest = std::min_element(status.pending.begin(), status.pending.end(),
                                           [](const auto& a, const auto& b) { return a.deadline < b.deadline; });
    if (earliest == status.pending.end()) return std::nullopt;
    return PendingActionView{earliest->action, earliest->reason, earliest->deadline};
}

std::string StateMessage(const BoardReading& reading, const VehicleStatus& status) {
    Json message;
    message["time"] = vrxctl::LocalTimestamp(reading.when);
    message["board_answering"] = status.board_answering;
    if (const auto& pending = status.pending_action) {
        message["pending_action"] = {{"action", pending->action},
                                     {"reason", pending->reason},
                                     {"deadline", vrxctl::LocalTimestamp(pending->deadline)}};
    }
    if (!status.keep_awake.empty()) {
        Json holders = Json::array();
        for (const KeepAwakeHolder& holder : status.keep_awake)
            holders.push_back({{"who", holder.who}, {"pid", holder.pid}, {"why", holder.why}});
        message["keep_awake"] = std::move(holders);
    }
    const auto& table = BoardValueTable();
    for (std::size_t i = 0; i < table.size() && i < reading.values.size(); ++i) {
        const BoardValueRow& row = table[i];
        if (!reading.values[i] || row.state_key.empty()) continue;  // not read this time, or the bus's only
        const std::vector<int>& values = *reading.values[i];
        const std::string key(row.state_key);
        if (row.label.empty()) {
            message[key] = Value(row, values[0]);
            continue;
        }
        for (std::size_t v = 0; v < values.size(); ++v) message[key][std::string(row.names[v])] = Value(row, values[v]);
    }
    return Dumped(message);
}

bool IsFleetEvent(const RecordEntry& entry) {
    return entry.kind == RecordKind::Event || entry.kind == RecordKind::Action || entry.kind == RecordKind::ProfileDrift;
}

std::string EventMessage(const RecordEntry& entry) {
    Json message{{"kind", entry.detail.name}, {"time", vrxctl::LocalTimestamp(entry.when)}};
    if (entry.detail.name == "alarm") {
        Json alarms = Json::array();
        for (std::size_t bit = 0; bit < ALARM_COUNT; ++bit) {
            if (entry.detail.alarm_code & (1u << bit)) alarms.push_back(ALARM_KEYS[bit]);
        }
        message["alarms"] = alarms;
        message["code"] = entry.detail.alarm_code;
    } else if (entry.detail.name == "action") {
        message["action"] = entry.detail.action;
        message["reason"] = entry.detail.reason;
    } else if (const auto& holder = entry.detail.holder) {
        message["action"] = entry.detail.action;
        message["who"] = holder->who;
        message["pid"] = holder->pid;
        message["why"] = holder->why;
    } else if (const auto& drift = entry.detail.drift) {
        message["setting"] = drift->setting;
        message["board"] = drift->board;
        message["profile"] = drift->profile;
        message["corrected"] = drift->corrected;
    }
    return Dumped(message);
}

std::string LossMessage(std::uint64_t lost, std::chrono::system_clock::time_point when) {
    return Dumped({{"kind", "events_lost"}, {"time", vrxctl::LocalTimestamp(when)}, {"lost", lost}});
}

std::string MarkedDuplicate(std::string_view message) {
    Json parsed = Json::parse(message, nullptr, false);
    if (!parsed.is_object()) return std::string(message);
    parsed["dup"] = true;
    return Dumped(parsed);
}

}  // namespace vrxd
