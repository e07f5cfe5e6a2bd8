#include "driver.h"

#include <VRX4620.h>

#include <algorithm>

#include "result_codes.h"
#include "service_client.h"

namespace vrxnut {
namespace {

constexpr auto ALARM_SPAN = std::chrono::minutes(1);

// The numbers NUT's socket protocol gives a SET's or INSTCMD's outcome in TRACKING.
enum Outcome : int { HANDLED = 0, UNKNOWN = 1, INVALID = 2, FAILED = 3 };

// "TRACKING <id>" at the end of a SET or INSTCMD; the id when there is one.
std::optional<std::string> TrackingId(std::vector<std::string>& words) {
    if (words.size() >= 2 && words[words.size() - 2] == "TRACKING") {
        std::string id = words.back();
        words.resize(words.size() - 2);
        return id;
    }
    return std::nullopt;
}

std::vector<std::string_view> UniqueAlarmNames(const std::vector<AlarmSeen>& alarms) {
    std::vector<std::string_view> names;
    for (const AlarmSeen& alarm : alarms) {
        for (const std::string_view name : vrxctl::AlarmNames(alarm.code)) {
            if (std::ranges::find(names, name) == names.end()) names.push_back(name);
        }
    }
    return names;
}

std::string LibraryResult(int result) { return vrxctl::DescribeResult(result).name; }

}  // namespace

Driver::Driver(DriverSettings settings, std::unique_ptr<DriverSocket> socket, const vrx::runtime::WakeEvent& wake,
               Logger log, int debug)
    : m_settings(std::move(settings)),
      m_socket(std::move(socket)),
      m_wake(wake),
      m_board(m_settings.port, &wake),
      m_log(std::move(log)),
      m_debug(debug),
      m_control_socket(vrxctl::ControlSocketFor(m_settings.port)) {
    m_state.SetValue("driver.name", "vrx4620");
    m_state.SetValue("driver.version", VRX4620_NUT_VERSION);
    for (const auto& [name, value] : m_settings.parameters) m_state.SetValue("driver.parameter." + name, value);
    for (const NutCommand& command : NutCommands()) m_state.AddCommand(command.name);
}

void Driver::Publish(const Lines& lines) {
    for (const std::string& line : lines) {
        if (m_debug > 1) m_log("-> " + line);
        m_socket->Broadcast(line);
    }
}

void Driver::PublishValue(const NutVariable& variable, const std::optional<std::string>& value, Lines& lines) {
    Lines changed;
    if (!value) {
        changed = m_state.Remove(variable.name);
    } else {
        const bool first = m_state.Value(variable.name) == nullptr;
        changed = m_state.SetValue(variable.name, *value);
        if (first && variable.Writable()) {
            const Lines flags = m_state.MakeWritable(variable.name, variable.Choices());
            changed.insert(changed.end(), flags.begin(), flags.end());
        }
    }
    lines.insert(lines.end(), changed.begin(), changed.end());
}

void Driver::Refresh() {
    BoardReading reading = m_board.Read(SettingsToRead());
    const bool stale = !reading.answering;
    if (!stale) m_last_reading = std::move(reading);
    const std::optional<PolicyView> policy = AskPolicy(m_control_socket);
    const DeviceView view{m_last_reading, policy, UniqueAlarmNames(m_board.RecentAlarms(ALARM_SPAN)),
                          m_settings.lead_time, std::chrono::system_clock::now()};
    Lines lines;
    if (stale) lines = m_state.SetStale(true);
    for (const NutVariable& variable : NutVariables()) PublishValue(variable, variable.ValueIn(view), lines);
    if (!stale) {
        const Lines ok = m_state.SetStale(false);
        lines.insert(lines.end(), ok.begin(), ok.end());
    }
    for (const std::string& line : lines) {
        if (line == "DATASTALE") m_log("the board does not answer on " + m_settings.port + ": the data is stale");
        if (line == "DATAOK") m_log("the board answers on " + m_settings.port);
    }
    Publish(lines);
}

int Driver::SetVariable(const std::vector<std::string>& words) {
    if (words.size() != 3) return INVALID;
    const NutVariable* variable = FindNutVariable(words[1]);
    if (variable == nullptr) return UNKNOWN;
    if (!variable->Writable()) return INVALID;
    const std::optional<int> field_value = variable->FieldValueFor(words[2]);
    if (!field_value) return INVALID;
    const int result = m_board.ChangeField(variable->setting, variable->field, *field_value);
    Refresh();
    const std::string* now = m_state.Value(variable->name);
    if (result != DEV_OK || now == nullptr || *now != words[2]) {
        m_log("set " + variable->name + " to " + words[2] + " failed: " + LibraryResult(result));
        return FAILED;
    }
    m_log("set " + variable->name + " to " + words[2]);
    return HANDLED;
}

int Driver::RunCommand(const std::vector<std::string>& words) {
    if (words.size() < 2 || words.size() > 3) return INVALID;
    const NutCommand* command = FindNutCommand(words[1]);
    if (command == nullptr) return UNKNOWN;
    if (words.size() == 3) return INVALID;  // none of the commands takes a value
    const int result = m_board.ChangeField(command->setting, command->field, command->value);
    Refresh();
    if (result != DEV_OK) {
        m_log("instant command " + command->name + " failed: " + LibraryResult(result));
        return FAILED;
    }
    m_log("instant command " + command->name + " done");
    return HANDLED;
}

void Driver::OnLine(ClientId client, const std::vector<std::string>& request) {
    std::vector<std::string> words = request;
    if (m_debug > 1) m_log("<- " + words.front());
    const std::string& verb = words.front();
    if (verb == "PING") {
        m_socket->Send(client, "PONG");
    } else if (verb == "DUMPALL") {
        for (const std::string& line : m_state.Dump()) m_socket->Send(client, line);
    } else if (verb == "GETPID") {
        m_socket->Send(client, "PID " + std::to_string(::getpid()));
    } else if (verb == "NOBROADCAST") {
        m_socket->SetBroadcast(client, false);
    } else if (verb == "BROADCAST") {
        m_socket->SetBroadcast(client, words.size() < 2 || std::atoi(words[1].c_str()) > 0);
    } else if (verb == "SET" || verb == "INSTCMD") {
        const std::optional<std::string> tracking = TrackingId(words);
        const int outcome = verb == "SET" ? SetVariable(words) : RunCommand(words);
        if (tracking) m_socket->Send(client, "TRACKING " + *tracking + " " + std::to_string(outcome));
    } else if (m_debug > 0) {
        m_log("unknown request on the driver socket: " + verb);
    }
}

void Driver::Run(int stop_fd) {
    using Clock = std::chrono::steady_clock;
    auto next_poll = Clock::now() + m_settings.poll_interval;
    const auto on_line = [this](ClientId client, const std::vector<std::string>& words) { OnLine(client, words); };
    for (;;) {
        std::vector<pollfd> extra{{stop_fd, POLLIN, 0}, {m_wake.Fd(), POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_poll - Clock::now());
        m_socket->Serve(left, extra, on_line);
        if ((extra[0].revents & POLLIN) != 0) return;
        if ((extra[1].revents & POLLIN) != 0) {
            m_wake.Drain();
            Refresh();
        }
        if (Clock::now() >= next_poll) {
            Refresh();
            next_poll = std::max(next_poll + m_settings.poll_interval, Clock::now());
        }
    }
}

}  // namespace vrxnut
