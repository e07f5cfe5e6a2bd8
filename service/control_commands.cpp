#include "control_commands.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "local_clock.h"
#include "profile_keeper.h"

namespace vrxd {
namespace {

using Json = nlohmann::ordered_json;

struct ControlCommand {
    std::string_view name;
    Json (*answer)(const ControlSources& sources, std::string_view argument);
};

Json Status(const ControlSources& sources, std::string_view argument);
Json History(const ControlSources& sources, std::string_view argument);
Json Hold(const ControlSources& sources, std::string_view argument);
Json Release(const ControlSources& sources, std::string_view argument);

constexpr std::array CONTROL_COMMANDS{
    ControlCommand{"status", Status},
    ControlCommand{"history", History},
    ControlCommand{"hold", Hold},
    ControlCommand{"release", Release},
};

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

Json Error(const std::string& message) { return {{"error", {{"message", message}}}}; }

template <typename Names, typename Counts>
Json Counted(const Counts& counts, Names name_of) {
    Json object = Json::object();
    for (std::size_t i = 0; i < counts.size(); ++i) object[name_of(i)] = counts[i];
    return object;
}

Json DroppedFrames(const DropCounts& counts) {
    return Counted(counts, [](std::size_t i) { return DropReasonName(static_cast<DropReason>(i)); });
}

Json Requests(const ResultCounts& counts) {
    return Counted(counts, [](std::size_t i) { return RequestResultName(static_cast<RequestResult>(i)); });
}

Json Client(const ClientInfo& client) {
    return {{"id", client.id},           {"pid", client.pid},
            {"uid", client.uid},         {"name", client.name},
            {"requests", Requests(client.requests)}, {"dropped_frames", DroppedFrames(client.dropped)}};
}

Json AnswerTime(const AnswerTimes& times) {
    const auto mean = times.count == 0 ? 0 : times.total.count() / static_cast<long long>(times.count);
    return {{"count", times.count},
            {"last_microseconds", times.last.count()},
            {"mean_microseconds", mean},
            {"longest_microseconds", times.longest.count()}};
}

// The status's lists: the board's events (with the profile's drifts), and the actions.
template <typename Wanted>
Json Entries(const std::vector<RecordEntry>& entries, Wanted wanted) {
    Json list = Json::array();
    for (const RecordEntry& entry : entries) {
        if (wanted(entry.kind)) list.push_back({{"time", vrxctl::LocalTimestamp(entry.when)}, {"text", entry.text}});
    }
    return list;
}

bool IsEvent(RecordKind kind) { return kind == RecordKind::Event || kind == RecordKind::ProfileDrift; }
bool IsAction(RecordKind kind) { return kind == RecordKind::Action; }

long long EpochMicroseconds(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
}

Json Pending(const PendingActionInfo& pending) {
    const std::chrono::duration<double> left = pending.deadline - std::chrono::system_clock::now();
    return {{"source", pending.source},
            {"action", pending.action},
            {"reason", pending.reason},
            {"deadline", vrxctl::LocalTimestamp(pending.deadline)},
            {"deadline_epoch_microseconds", EpochMicroseconds(pending.deadline)},
            {"seconds_left", std::max(0.0, left.count())}};
}

Json Policy(const ControlSources& sources) {
    const PolicyStatus status = sources.policy ? sources.policy() : PolicyStatus{};
    Json pending = Json::array();
    for (const PendingActionInfo& action : status.pending) pending.push_back(Pending(action));
    Json keep_awake = Json::array();
    for (const KeepAwakeHolder& holder : status.keep_awake) {
        keep_awake.push_back({{"who", holder.who}, {"pid", holder.pid}, {"why", holder.why}});
    }
    return {{"ignition", status.ignition ? Json(*status.ignition) : Json(nullptr)},
            {"pending", pending},
            {"keep_awake", keep_awake}};
}

Json MqttLink(const ControlSources& sources) {
    const FleetLinkStatus link = sources.mqtt ? sources.mqtt() : FleetLinkStatus{};
    if (!link.enabled) return {{"enabled", false}};
    return {{"enabled", true},
            {"broker", link.broker},
            {"connected", link.connected},
            {"messages_waiting", link.waiting},
            {"oldest_age_seconds", link.oldest_age_seconds ? Json(*link.oldest_age_seconds) : Json(nullptr)},
            {"messages_sent", link.sent},
            {"messages_lost", link.lost}};
}

Json Profile(const ControlSources& sources) {
    if (!sources.profile) return {{"file", nullptr}};
    const ProfileStatus profile = sources.profile->Status();
    return {{"file", profile.file},
            {"held", profile.held},
            {"check_interval_seconds", profile.check_interval.count()},
            {"last_check", profile.last_check ? Json(vrxctl::LocalTimestamp(*profile.last_check)) : Json(nullptr)},
            {"board_matched", profile.board_matched}};
}

constexpr const char* NO_PROFILE =
    "no profile is kept applied: the service's configuration names none (profile = FILE)";

Json Hold(const ControlSources& sources, std::string_view) {
    if (!sources.profile) return Error(NO_PROFILE);
    sources.profile->Hold();
    return Profile(sources);
}

Json Release(const ControlSources& sources, std::string_view) {
    if (!sources.profile) return Error(NO_PROFILE);
    sources.profile->Release();
    return Profile(sources);
}

Json Status(const ControlSources& sources, std::string_view) {
    const ServiceSnapshot state = sources.state.Snapshot();
    const std::vector<RecordEntry> record = sources.record.Snapshot();
    Json clients = Json::array();
    for (const ClientInfo& client : state.clients) clients.push_back(Client(client));
    return {{"pid", ::getpid()},
            {"port", state.port},
            {"port_open", state.port_open},
            {"board_answering", state.board_answering},
            {"socket", sources.board_socket},
            {"clients", clients},
            {"clients_served", state.clients_served},
            {"clients_cut_off", state.clients_cut_off},
            {"requests", Requests(state.requests)},
            {"dropped_frames", DroppedFrames(state.dropped)},
            {"late_answers", state.late_answers},
            {"board_frames_dropped", state.board_frames_dropped},
            {"events_passed", state.events},
            {"answer_time", AnswerTime(state.answer_times)},
            {"last_events", Entries(record, IsEvent)},
            {"last_actions", Entries(record, IsAction)},
            {"mqtt", MqttLink(sources)},
            {"profile", Profile(sources)},
            {"policy", Policy(sources)}};
}

// A whole number above 0, the whole of `text`.
std::optional<long long> Positive(std::string_view text) {
    long long value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

// A moment beyond the clock's range is later than every entry.
std::chrono::system_clock::time_point MomentAt(std::chrono::microseconds since_epoch) {
    using Clock = std::chrono::system_clock;
    constexpr auto LATEST = std::chrono::duration_cast<std::chrono::microseconds>(Clock::duration::max());
    if (since_epoch >= LATEST) return Clock::time_point::max();
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(since_epoch));
}

// history [LIMIT [SINCE]]: the record's last LIMIT entries (all that are kept
// without one), from SINCE on (microseconds since the epoch), oldest first.
Json History(const ControlSources& sources, std::string_view argument) {
    const std::string_view limit_text = argument.substr(0, argument.find(' '));
    const std::string_view since_text = Trimmed(argument.substr(limit_text.size()));
    const std::optional<long long> limit = limit_text.empty() ? EventRecord::KEPT : Positive(limit_text);
    if (!limit) {
        return Error("history takes the number of entries to show, a whole number above 0, not '" +
                     std::string(limit_text) + "'");
    }
    std::optional<std::chrono::system_clock::time_point> since;
    if (!since_text.empty()) {
        const std::optional<long long> microseconds = Positive(since_text);
        if (!microseconds) {
            return Error("history takes the oldest moment to show in microseconds since 1970, not '" +
                         std::string(since_text) + "'");
        }
        since = MomentAt(std::chrono::microseconds(*microseconds));
    }
    Json entries = Json::array();
    for (const RecordEntry& entry : sources.record.History(static_cast<std::size_t>(*limit), since)) {
        entries.push_back({{"time", vrxctl::LocalTimestamp(entry.when)},
                           {"kind", RecordKindName(entry.kind)},
                           {"text", entry.text},
                           {"reason", entry.detail.reason}});
    }
    return {{"entries", entries}};
}

std::string CommandNames() {
    std::string names;
    for (const ControlCommand& command : CONTROL_COMMANDS) names += (names.empty() ? "" : ", ") + std::string(command.name);
    return names;
}

// Bytes that are not UTF-8 (a client's command name) become U+FFFD.
std::string Line(const Json& answer) { return answer.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string AnswerControlRequest(std::string_view line, const ControlSources& sources) {
    const std::string_view request = Trimmed(line);
    const std::string_view name = request.substr(0, request.find(' '));
    const std::string_view argument = Trimmed(request.substr(name.size()));
    for (const ControlCommand& command : CONTROL_COMMANDS) {
        if (command.name == name) return Line(command.answer(sources, argument));
    }
    return Line(Error("unknown request '" + std::string(name) + "'; the requests: " + CommandNames()));
}

}  // namespace vrxd
