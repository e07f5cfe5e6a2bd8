// Arbitrary bytes as a request line of the control socket, answered from
// sources of our own. The input's first line is the request; the lines after
// it name what the answer reports, each as it may come from outside: a
// board client's command name (any bytes a local program calls itself), the
// program that keeps the computer awake (any bytes it gave logind), then,
// when present, the fleet's broker (the MQTT link is on) and the profile's
// file (a profile is kept). Every answer must be one line of JSON holding one
// object: the command's, or an error with a message; the history holds no
// more than the record; hold and release must show the profile held and
// released.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "control_commands.h"
#include "profile_keeper.h"
#include "require.h"

namespace {

using Json = nlohmann::json;

// Entries in the record before each request.
constexpr std::size_t RECORDED = 3;

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return lines;
        start = end + 1;
    }
}

std::string_view Part(const std::vector<std::string_view>& lines, std::size_t index) {
    return index < lines.size() ? lines[index] : std::string_view{};
}

// The request's name: its first word, blanks and line ends around it left out.
std::string_view CommandOf(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = line.find_last_not_of(" \t\r\n");
    const std::string_view request = line.substr(first, last - first + 1);
    return request.substr(0, request.find(' '));
}

void CheckAnswer(const std::string& answer, std::string_view command, bool has_profile) {
    Require(answer.find('\n') == std::string::npos, "an answer is one line");
    const Json parsed = Json::parse(answer, nullptr, false);
    Require(parsed.is_object(), "an answer is a JSON object");
    const bool is_error = parsed.contains("error");
    if (is_error) Require(parsed["error"]["message"].is_string(), "an error has a message");
    if (command == "status") {
        Require(!is_error && parsed["pid"] == ::getpid() && parsed["clients"].size() == 1, "status reports");
    } else if (command == "history") {
        Require(is_error || parsed["entries"].size() <= RECORDED, "the history holds what was recorded");
    } else if (command == "hold" || command == "release") {
        Require(is_error != has_profile, "hold and release need a profile");
        if (has_profile) Require(parsed["held"] == (command == "hold"), "held until released");
    } else {
        Require(is_error, "an unknown request is an error");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> lines = Lines({reinterpret_cast<const char*>(data), size});
    vrxd::ServiceState state;
    state.SetPort("/dev/ttyS4");
    state.ClientConnected(1, 4620, 1000, std::string(Part(lines, 1)));
    state.FrameDropped(1, vrxd::DropReason::Crc);
    state.RequestFinished(1, vrxd::RequestResult::Answered);
    const vrxd::KeepAwakeHolder holder{std::string(Part(lines, 2)), 4621, std::string(Part(lines, 2))};
    vrxd::EventRecord record;
    record.Add(vrxd::RecordKind::Event, "Sleep Key");
    record.Add(vrxd::RecordKind::Decision, "suspend in 0 s: the sleep key", {.name = "scheduled", .reason = "the sleep key"});
    record.Add(vrxd::RecordKind::Event, "keep awake", {.name = "keep_awake", .holder = holder});

    std::optional<vrxd::ProfileKeeper> keeper;
    if (lines.size() > 4) {
        // Not started: the fuzzer never reaches a board.
        keeper.emplace(vrxctl::SettingsFile{.name = std::string(lines[4])}, vrxd::Seconds(600), state, record,
                       vrxd::PolicyLog([](const std::string&) {}));
    }
    std::function<vrxd::FleetLinkStatus()> mqtt;
    if (lines.size() > 3) {
        mqtt = [broker = std::string(lines[3])] {
            return vrxd::FleetLinkStatus{.enabled = true, .broker = broker, .waiting = 3, .oldest_age_seconds = 1.5};
        };
    }
    const auto policy = [&holder] {
        return vrxd::PolicyStatus{.ignition = false,
                                  .pending = {{"ignition", "poweroff", "ignition off for 10 s",
                                               std::chrono::system_clock::now() + std::chrono::seconds(10)}},
                                  .keep_awake = {holder}};
    };
    const vrxd::ControlSources sources{.state = state,
                                       .record = record,
                                       .mqtt = mqtt,
                                       .board_socket = "/run/vrx4620/board.sock",
                                       .profile = keeper ? &*keeper : nullptr,
                                       .policy = policy};
    const std::string_view request = lines[0];
    CheckAnswer(vrxd::AnswerControlRequest(request, sources), CommandOf(request), keeper.has_value());
    return 0;
}
