// Arbitrary bytes as a request line of the control socket, answered from
// sources of our own. The input's first line is the request; the lines after
// it name what the answer reports, each as it may come from outside: a
// board client's command name (any bytes a local program calls itself), then,
// when present, the fleet's broker (the MQTT link is on) and the profile's
// file (a profile is kept). Every answer must be one line of JSON holding one
// object: the command's, or an error with a message; hold and release must
// show the profile held and released.
#include <unistd.h>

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
    vrxd::EventRecord record;
    record.Add(vrxd::RecordKind::Event, "Sleep Key");
    record.Add(vrxd::RecordKind::Action, "suspend: the sleep key");

    std::optional<vrxd::ProfileKeeper> keeper;
    if (lines.size() > 3) {
        // Not started: the fuzzer never reaches a board.
        keeper.emplace(vrxctl::SettingsFile{.name = std::string(lines[3])}, vrxd::Seconds(600), state, record,
                       vrxd::PolicyLog([](const std::string&) {}));
    }
    std::function<vrxd::FleetLinkStatus()> mqtt;
    if (lines.size() > 2) {
        mqtt = [broker = std::string(lines[2])] {
            return vrxd::FleetLinkStatus{.enabled = true, .broker = broker, .waiting = 3, .oldest_age_seconds = 1.5};
        };
    }
    const vrxd::ControlSources sources{state, record, mqtt, "/run/vrx4620/board.sock", keeper ? &*keeper : nullptr};
    const std::string_view request = lines[0];
    CheckAnswer(vrxd::AnswerControlRequest(request, sources), CommandOf(request), keeper.has_value());
    return 0;
}
