// service status, hold and release: what the board service vrx4620d is
// doing, and a technician's pause of its profile, through its control socket
// beside the board socket.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <cstdio>
#include <string_view>
#include <variant>

#include "command_registry.h"
#include "library_environment.h"
#include "local_clock.h"
#include "service_client.h"

namespace vrxctl {
namespace {

constexpr std::size_t MAX_HISTORY = 1000;  // what the service keeps

// "3 answered, 1 timed out" from {"answered": 3, "timed_out": 1}; the
// counts that are zero are left out, and "none" stands for all of them.
std::string Counts(const Json& counts) {
    std::string text;
    for (const auto& [name, count] : counts.items()) {
        if (count.get<std::uint64_t>() == 0) continue;
        std::string words = name;
        std::replace(words.begin(), words.end(), '_', ' ');
        text += (text.empty() ? "" : ", ") + std::to_string(count.get<std::uint64_t>()) + " " + words;
    }
    return text.empty() ? "none" : text;
}

std::string Milliseconds(const Json& microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", microseconds.get<double>() / 1000.0);
    return text;
}

void PrintRecord(const CommandOutput& output, const std::string& title, const Json& entries) {
    output.PrintLine(title + (entries.empty() ? " none" : ""));
    for (const Json& entry : entries) {
        output.PrintLine("  " + entry["time"].get<std::string>() + "  " + entry["text"].get<std::string>());
    }
}

// "connected to host:port, 3 messages waiting, the oldest 12 s old".
std::string MqttText(const Json& mqtt) {
    if (!mqtt.value("enabled", false)) return "off";
    std::string text = std::string(mqtt["connected"].get<bool>() ? "connected to " : "not connected to ") +
                       mqtt["broker"].get<std::string>() + ", " +
                       std::to_string(mqtt["messages_waiting"].get<std::uint64_t>()) + " messages waiting";
    if (mqtt["oldest_age_seconds"].is_number()) {
        char age[48];
        std::snprintf(age, sizeof age, ", the oldest %.0f s old", mqtt["oldest_age_seconds"].get<double>());
        text += age;
    }
    const auto lost = mqtt["messages_lost"].get<std::uint64_t>();
    if (lost > 0) text += ", " + std::to_string(lost) + " lost to a full outbox";
    return text;
}

// "/etc/vrx4620/profile.toml, held", "..., the board matched at TIME".
std::string ProfileText(const Json& profile) {
    if (profile["file"].is_null()) return "none";
    std::string text = profile["file"].get<std::string>();
    if (profile["held"].get<bool>()) return text + ", held (vrx4620ctl service release resumes it)";
    if (profile["last_check"].is_null()) return text + ", not checked yet";
    return text + (profile["board_matched"].get<bool>() ? ", the board matched at " : ", corrected at ") +
           profile["last_check"].get<std::string>();
}

std::string IgnitionText(const Json& ignition) {
    if (ignition.is_null()) return "not read yet";
    return ignition.get<bool>() ? "on" : "off";
}

// "poweroff at 2026-12-19T16:13:28.120+01:00 (12 s left) for the alarm Lower voltage"
std::string PendingText(const Json& pending) {
    char left[48];
    std::snprintf(left, sizeof left, " (%.0f s left)", pending["seconds_left"].get<double>());
    return pending["action"].get<std::string>() + " at " + pending["deadline"].get<std::string>() + left + " for " +
           pending["reason"].get<std::string>();
}

// "uploader (pid 4242): uploading the day's video"
std::string HolderText(const Json& holder) {
    return holder["who"].get<std::string>() + " (pid " + std::to_string(holder["pid"].get<std::uint32_t>()) +
           "): " + holder["why"].get<std::string>();
}

void PrintPolicy(const CommandOutput& output, const Json& policy) {
    output.PrintLine("ignition:       " + IgnitionText(policy["ignition"]));
    output.PrintLine(std::string("pending:") + (policy["pending"].empty() ? "        none" : ""));
    for (const Json& pending : policy["pending"]) output.PrintLine("  " + PendingText(pending));
    for (const Json& holder : policy["keep_awake"]) output.PrintLine("kept awake by:  " + HolderText(holder));
}

void PrintStatus(const CommandOutput& output, const Json& status) {
    const Json& times = status["answer_time"];
    output.PrintLine("vrx4620d:       running (process " + std::to_string(status["pid"].get<long long>()) + ")");
    output.PrintLine("socket:         " + status["socket"].get<std::string>());
    output.PrintLine("port:           " + status["port"].get<std::string>() +
                     (status["port_open"].get<bool>() ? " (open)" : " (closed; the service tries to reopen it)"));
    output.PrintLine(std::string("board:          ") +
                     (status["board_answering"].get<bool>() ? "answering" : "not answering"));
    output.PrintLine("clients:        " + ClientsText(status["clients"]));
    output.PrintLine("requests:       " + Counts(status["requests"]));
    output.PrintLine("answer time:    mean " + Milliseconds(times["mean_microseconds"]) + ", longest " +
                     Milliseconds(times["longest_microseconds"]));
    output.PrintLine("dropped frames: " + Counts(status["dropped_frames"]));
    output.PrintLine("events passed:  " + std::to_string(status["events_passed"].get<std::uint64_t>()));
    if (status.contains("mqtt")) output.PrintLine("mqtt:           " + MqttText(status["mqtt"]));
    if (status.contains("profile")) output.PrintLine("profile:        " + ProfileText(status["profile"]));
    if (status.contains("policy")) PrintPolicy(output, status["policy"]);
    PrintRecord(output, "last events:", status["last_events"]);
    PrintRecord(output, "last actions:", status["last_actions"]);
}

// Asks the service `request` and shows its answer with `show`; an answer
// that lacks what `show` reads is the service's failure, not a crash.
template <typename Show>
int AskAndShow(const CommandOutput& output, const std::string& request, Show show) {
    const std::string control_socket = ControlSocketFor(ServiceSocket());
    auto answer = AskService(control_socket, request);
    if (const auto* failure = std::get_if<ServiceFailure>(&answer)) {
        return output.Report(failure->failure, failure->message, failure->details);
    }
    try {
        show(control_socket, std::get<Json>(answer));
    } catch (const Json::exception& wrong) {
        return output.Report(Failure::NoAnswer,
                             "the board service's answer to '" + request + "' on " + control_socket +
                                 " lacks a member: " + wrong.what(),
                             {{"socket", control_socket}});
    }
    return EXIT_SUCCEEDED;
}

int ShowServiceStatus(const CommandOutput& output) {
    return AskAndShow(output, "status", [&](const std::string& control_socket, const Json& status) {
        if (!output.WantsJson()) return PrintStatus(output, status);
        Json shown{{"running", true}, {"control_socket", control_socket}};
        shown.update(status);
        output.PrintJson(shown);
    });
}

// hold and release answer with the profile as the service now keeps it.
int ChangeHold(const CommandOutput& output, const std::string& request) {
    return AskAndShow(output, request, [&](const std::string& control_socket, const Json& profile) {
        if (output.WantsJson()) return output.PrintJson({{"control_socket", control_socket}, {"profile", profile}});
        const std::string file = profile["file"].get<std::string>();
        output.PrintLine(profile["held"].get<bool>()
                             ? "vrx4620d holds off its profile " + file +
                                   ": nothing is corrected until vrx4620ctl service release or the service's restart"
                             : "vrx4620d keeps its profile " + file + " applied again and checks the board now");
    });
}

struct HistoryOptions {
    std::size_t limit = 0;  // 0: all the service keeps
    std::string since;
};

// "history", "history 20", "history 1000 1766157208000000".
std::optional<std::string> HistoryRequest(const HistoryOptions& options, std::string& refusal) {
    std::string request = "history";
    if (options.limit > 0 || !options.since.empty()) {
        request += " " + std::to_string(options.limit > 0 ? options.limit : MAX_HISTORY);
    }
    if (!options.since.empty()) {
        const auto since = ParseMoment(options.since);
        if (!since) {
            refusal = "--since takes a time such as 2026-12-19T16:13:28+01:00, \"2026-12-19 16:13\" or 16:13, not '" +
                      options.since + "'";
            return std::nullopt;
        }
        request += " " + std::to_string(std::max<long long>(
                             1, std::chrono::duration_cast<std::chrono::microseconds>(since->time_since_epoch()).count()));
    }
    return request;
}

// "profile_drift" as "profile drift".
std::string KindText(std::string kind) {
    std::replace(kind.begin(), kind.end(), '_', ' ');
    return kind;
}

void PrintHistory(const CommandOutput& output, const Json& entries) {
    if (entries.empty()) output.PrintLine("no entries");
    for (const Json& entry : entries) {
        const std::string text = entry["text"].get<std::string>();
        const std::string reason = entry["reason"].get<std::string>();
        char kind[24];
        std::snprintf(kind, sizeof kind, "%-14s", KindText(entry["kind"].get<std::string>()).c_str());
        output.PrintLine(entry["time"].get<std::string>() + "  " + kind + text +
                         (reason.empty() || text.find(reason) != std::string::npos ? "" : " (" + reason + ")"));
    }
}

int ShowServiceHistory(const CommandOutput& output, const HistoryOptions& options) {
    std::string refusal;
    const auto request = HistoryRequest(options, refusal);
    if (!request) return output.Report(Failure::WrongUsage, refusal);
    return AskAndShow(output, *request, [&](const std::string& control_socket, const Json& answer) {
        if (!output.WantsJson()) return PrintHistory(output, answer["entries"]);
        output.PrintJson({{"control_socket", control_socket}, {"entries", answer["entries"]}});
    });
}

}  // namespace

void SetUpServiceStatus(CLI::App& status, CommandContext context) { WhenChosen(status, context, ShowServiceStatus); }

void SetUpServiceHistory(CLI::App& history, CommandContext context) {
    auto options = std::make_shared<HistoryOptions>();
    history.add_option("--limit", options->limit, "only the last N entries")
        ->option_text("N")
        ->check(CLI::Range(std::size_t{1}, MAX_HISTORY));
    history.add_option("--since", options->since,
                       "only the entries from TIME on (2026-12-19T16:13:28+01:00, \"2026-12-19 16:13\", 16:13)")
        ->option_text("TIME");
    WhenChosen(history, context, [options](const CommandOutput& output) { return ShowServiceHistory(output, *options); });
}

void SetUpServiceHold(CLI::App& hold, CommandContext context) {
    WhenChosen(hold, context, [](const CommandOutput& output) { return ChangeHold(output, "hold"); });
}

void SetUpServiceRelease(CLI::App& release, CommandContext context) {
    WhenChosen(release, context, [](const CommandOutput& output) { return ChangeHold(output, "release"); });
}

}  // namespace vrxctl
