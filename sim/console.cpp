#include "console.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <vector>

#include "board.h"
#include "fault_table.h"
#include "number_parser.h"

namespace vrxsim {
namespace {

using Result = ConsoleCommand::Result;
using Arguments = ConsoleCommand::Arguments;

constexpr double MAX_VOLTS = 60.0;
constexpr long MAX_CELSIUS = 150;
constexpr long MIN_CELSIUS = -60;
constexpr double MAX_TILT_G = 16.0;
constexpr long MAX_FAULT_TIMES = 1'000'000;

std::vector<std::string_view> SplitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t\r\n", at)) != std::string_view::npos) {
        const std::size_t end = std::min(line.find_first_of(" \t\r\n", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

std::optional<bool> ParseOnOff(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    return std::nullopt;
}

std::optional<std::uint8_t> ParseByte(std::string_view word) {
    const auto value = ParseInteger(word, 0, 0xFF);
    if (!value) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

// Runs `apply` on the board when the argument parses.
template <class Value, class Apply>
Result Change(SimulatedBoard& board, const std::optional<Value>& value, Apply apply) {
    if (!value) return Result::BadArguments;
    board.WithBoard([&](Board& b) { apply(b, *value); });
    return Result::Done;
}

Result SendByteEvent(SimulatedBoard& board, std::uint8_t command, std::optional<std::uint8_t> value) {
    if (!value) return Result::BadArguments;
    board.SendEvent(command, {*value});
    return Result::Done;
}

Result Ignition(SimulatedBoard& board, std::ostream&, Arguments args) {
    return Change(board, ParseOnOff(args[0]), [](Board& b, bool on) { b.SetIgnition(on); });
}

Result Voltage(SimulatedBoard& board, std::ostream&, Arguments args) {
    auto volts = ParseDecimal(args[0]);
    if (volts && (*volts < 0.0 || *volts > MAX_VOLTS)) volts.reset();
    return Change(board, volts, [](Board& b, double v) { b.SetSupplyDecivolts(static_cast<std::uint16_t>(std::lround(v * 10))); });
}

Result Input(SimulatedBoard& board, std::ostream&, Arguments args) {
    const auto number = ParseInteger(args[0], 1, 4);
    const auto level = ParseInteger(args[1], 0, 1);
    if (!number || !level) return Result::BadArguments;
    board.WithBoard([&](Board& b) { b.SetInput(static_cast<int>(*number), *level == 1); });
    return Result::Done;
}

Result Inputs(SimulatedBoard& board, std::ostream&, Arguments args) {
    return Change(board, ParseInteger(args[0], 0, 0x0F), [](Board& b, long bits) { b.SetInputs(static_cast<std::uint8_t>(bits)); });
}

Result Tilt(SimulatedBoard& board, std::ostream&, Arguments args) {
    std::array<double, 3> g{};
    for (std::size_t axis = 0; axis < g.size(); ++axis) {
        const auto value = ParseDecimal(args[axis]);
        if (!value || std::fabs(*value) > MAX_TILT_G) return Result::BadArguments;
        g[axis] = *value;
    }
    board.WithBoard([&](Board& b) { b.SetTilt({g[0], g[1], g[2]}); });
    return Result::Done;
}

Result FanTemperature(SimulatedBoard& board, std::ostream&, Arguments args) {
    return Change(board, ParseInteger(args[0], MIN_CELSIUS, MAX_CELSIUS),
                  [](Board& b, long celsius) { b.SetFanTemperature(static_cast<int>(celsius)); });
}

Result PowerType(SimulatedBoard& board, std::ostream&, Arguments args) {
    return Change(board, ParseByte(args[0]), [](Board& b, std::uint8_t type) { b.SetPowerType(type); });
}

Result Frequency(SimulatedBoard& board, std::ostream&, Arguments args) {
    return Change(board, ParseInteger(args[0], 0, 0xFFFF),
                  [](Board& b, long hertz) { b.SetInputFrequency(static_cast<std::uint16_t>(hertz)); });
}

Result Key(SimulatedBoard& board, std::ostream&, Arguments args) {
    return SendByteEvent(board, vrx::EVENT_KEY, args.empty() ? vrx::KEY_CODE_SLEEP : ParseByte(args[0]));
}

Result Alarm(SimulatedBoard& board, std::ostream&, Arguments args) {
    return SendByteEvent(board, vrx::EVENT_SYSTEM_ALARM, ParseByte(args[0]));
}

Result Scenario(SimulatedBoard& board, std::ostream&, Arguments args) {
    return Change(board, ParseOnOff(args[0]), [](Board& b, bool on) { b.SetScenario(on); });
}

std::optional<std::uint8_t> ParseRequestKind(std::string_view word) {
    if (word == "get") return vrx::KIND_GET;
    if (word == "set") return vrx::KIND_SET;
    return std::nullopt;
}

Result InjectFault(SimulatedBoard& board, std::ostream&, Arguments args) {
    const auto kind = ParseRequestKind(args[0]);
    const auto code = ParseByte(args[1]);
    const auto times = args.size() > 3 ? ParseInteger(args[3], -1, MAX_FAULT_TIMES) : std::optional<long>(1);
    if (!kind || !code || !times || *times == 0) return Result::BadArguments;
    const auto fault = FaultNamed(args[2], static_cast<int>(*times));
    if (!fault) return Result::BadArguments;
    board.InjectFault(*kind, *code, *fault);
    return Result::Done;
}

Result ClearFaults(SimulatedBoard& board, std::ostream&, Arguments) {
    board.ClearFaults();
    return Result::Done;
}

// Described into a string first: the board stays locked only that long.
Result Status(SimulatedBoard& board, std::ostream& out, Arguments) {
    std::ostringstream text;
    board.WithBoard([&](Board& b) { b.Describe(text); });
    out << text.str();
    return Result::Done;
}

Result Quit(SimulatedBoard&, std::ostream&, Arguments) { return Result::Quit; }

Result Help(SimulatedBoard&, std::ostream& out, Arguments);

constexpr std::array<ConsoleCommand, 16> COMMANDS = {{
    {"help", "", "list the commands", Help},
    {"ignition", "on|off", "switch the ignition", Ignition},
    {"voltage", "V", "set the supply voltage in volts, e.g. 11.2", Voltage},
    {"input", "N 0|1", "set digital input N (1 to 4) low or high", Input},
    {"inputs", "BITS", "set all four inputs, input N in bit N-1, e.g. 0x5", Inputs},
    {"tilt", "X Y Z", "set the acceleration in g, e.g. 0 0 1 lying flat", Tilt},
    {"fan-temp", "C", "set the fan temperature in degrees C (smart fan curve)", FanTemperature},
    {"power-type", "N", "set the power type code (0 9-36 V, 2 24 V, 3 12 V)", PowerType},
    {"frequency", "HZ", "set the frequency at the frequency input", Frequency},
    {"key", "[VALUE]", "send a key event, the sleep key (0x81) by default", Key},
    {"alarm", "CODE", "send a system alarm (0x01 over voltage, 0x02 low voltage, 0x04 over temperature, "
                      "0x08 low temperature, 0x10 fan error)", Alarm},
    {"scenario", "on|off", "let the supply fall and the fan temperature rise, raising their alarms", Scenario},
    {"fault", "get|set CODE WHAT [TIMES]", "make the next TIMES answers (1 by default, -1 until cleared) to the "
                                           "request CODE misbehave; WHAT: silent, bad-crc, garbage, bytewise, short, "
                                           "long, refuse, late, or off to remove it", InjectFault},
    {"clear-faults", "", "remove every fault", ClearFaults},
    {"status", "", "print the whole board state", Status},
    {"quit", "", "stop the simulator", Quit},
}};

Result Help(SimulatedBoard&, std::ostream& out, Arguments) {
    for (const ConsoleCommand& command : COMMANDS) {
        const std::string usage = std::string(command.name) + (*command.arguments ? " " : "") + command.arguments;
        out << "  " << std::left << std::setw(20) << usage << command.help << '\n';
    }
    return Result::Done;
}

bool AcceptsCount(const ConsoleCommand& command, std::size_t count) {
    const auto words = SplitWords(command.arguments);
    const auto optional = std::count_if(words.begin(), words.end(), [](std::string_view w) { return w.starts_with('['); });
    return count <= words.size() && count + static_cast<std::size_t>(optional) >= words.size();
}

}  // namespace

std::span<const ConsoleCommand> ConsoleCommands() { return COMMANDS; }

Console::Outcome Console::Execute(std::string_view line) {
    const auto words = SplitWords(line);
    if (words.empty()) return Outcome::Continue;
    const auto command =
        std::find_if(COMMANDS.begin(), COMMANDS.end(), [&](const ConsoleCommand& c) { return words[0] == c.name; });
    if (command == COMMANDS.end()) {
        m_out << "unknown command \"" << words[0] << "\"; type help for the list" << std::endl;
        return Outcome::Continue;
    }
    const Arguments arguments = std::span(words).subspan(1);
    const Result result = AcceptsCount(*command, arguments.size()) ? command->run(m_board, m_out, arguments)
                                                                   : Result::BadArguments;
    if (result == Result::BadArguments) {
        m_out << "usage: " << command->name << ' ' << command->arguments << std::endl;
    }
    m_out.flush();
    return result == Result::Quit ? Outcome::Quit : Outcome::Continue;
}

std::string RunConsoleLine(SimulatedBoard& board, std::string_view line) {
    std::ostringstream out;
    Console(board, out).Execute(line);
    return out.str();
}

}  // namespace vrxsim
