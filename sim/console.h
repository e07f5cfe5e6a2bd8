// The simulator's console: one command per line, from a table of commands.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "simulated_board.h"

namespace vrxsim {

class Console {
public:
    enum class Outcome { Continue, Quit };

    Console(SimulatedBoard& board, std::ostream& out) : m_board(board), m_out(out) {}

    Outcome Execute(std::string_view line);

private:
    SimulatedBoard& m_board;
    std::ostream& m_out;
};

// One console command: its name, its arguments as the help shows them (the
// count of words is the count of arguments; a word in brackets is optional),
// what it does, and the handler.
struct ConsoleCommand {
    enum class Result { Done, BadArguments, Quit };
    using Arguments = std::span<const std::string_view>;

    const char* name;
    const char* arguments;
    const char* help;
    Result (*run)(SimulatedBoard& board, std::ostream& out, Arguments arguments);
};

std::span<const ConsoleCommand> ConsoleCommands();

// Runs one console line against `board`, as if typed; what the console
// printed comes back.
std::string RunConsoleLine(SimulatedBoard& board, std::string_view line);

}  // namespace vrxsim
