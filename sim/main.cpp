// vrx4620-sim: the simulated VRX4620 board on a pseudo-terminal. The first
// line of standard output is the device path to use as VRX4620_PORT; after it
// come the console's answers. Runs until SIGINT or SIGTERM, "quit", or the end
// of its terminal's input; without a console (started in the background, or
// after a pipe's input ended) only a signal stops it.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "console.h"
#include "port_link.h"
#include "simulated_board.h"
#include "state_file.h"
#include "stop_signals.h"

namespace {

constexpr std::size_t MAX_LINE = 4096;

constexpr const char* USAGE =
    "usage: vrx4620-sim [--state FILE] [--link PATH] [--no-drift] [--quiet] [--help]\n"
    "  --state FILE  keep the settings saved by save-to-flash in FILE, and start from them\n"
    "  --link PATH   make PATH a symbolic link to the board's serial device while running\n"
    "  --no-drift    keep the supply voltage, the clock and the accelerometer steady\n"
    "  --quiet       print nothing but the device path and the console's answers\n"
    "  --help        print this and exit\n"
    "The first line of output is the device path to use as VRX4620_PORT. When standard input\n"
    "is a pipe, or a terminal it runs in the foreground of, it takes console commands; type\n"
    "help for the list. In the background it runs without a console until SIGINT or SIGTERM.\n";

struct CommandLine {
    vrxsim::Options options;
    std::string link;
    bool quiet = false;
    bool help = false;
};

std::optional<CommandLine> ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--state" && has_value) {
            line.options.state_file = argv[++i];
        } else if (arg == "--link" && has_value) {
            line.link = argv[++i];
        } else if (arg == "--no-drift") {
            line.options.drift = false;
        } else if (arg == "--quiet") {
            line.quiet = true;
        } else if (arg == "--help") {
            line.help = true;
        } else {
            return std::nullopt;
        }
    }
    return line;
}

// SIGINT, SIGTERM and SIGHUP arrive on a descriptor (an ignored SIGHUP stays
// ignored, as nohup wants), so the main loop can clean up; the simulator's IO
// thread inherits their block. In the background the simulator still prints
// its first lines, and a read of the console may race a move there: SIGTTOU
// and SIGTTIN are ignored, so under `stty tostop` the write goes through, and
// the read fails instead of stopping the simulator.
void IgnoreTerminalStops() {
    for (const int ignored : {SIGPIPE, SIGTTIN, SIGTTOU}) ::signal(ignored, SIG_IGN);
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

bool IsPipe(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

// Whether the process is outside the foreground of its controlling terminal on
// standard input, where reading it would stop the process. A terminal that is
// not the controlling one (tcgetpgrp fails) has no foreground to be out of.
bool InBackground() {
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    return foreground != -1 && foreground != ::getpgrp();
}

// Why standard input gives the console no commands; null when it does.
const char* WhyNoConsole() {
    if (IsTerminal(STDIN_FILENO)) return InBackground() ? "it runs in the background" : nullptr;
    return IsPipe(STDIN_FILENO) ? nullptr : "standard input is neither a terminal nor a pipe";
}

void SayConsoleOff(const char* reason) {
    std::cerr << "vrx4620-sim: the console is off (" << reason
              << "); the board answers until SIGINT or SIGTERM. For the console, start vrx4620-sim"
                 " in the foreground, e.g. in a second terminal\n";
}

// Feeds the console one line at a time from standard input until a stop
// signal, "quit", or the end of a terminal's input. When a pipe ends, or the
// terminal cannot be read because the process is in the background, the
// console goes off for good (`fg` continues a running job without a signal
// to notice) and the board goes on answering until a stop signal.
void RunUntilStopped(vrxsim::Console& console, const vrx::runtime::StopSignals& stops, bool console_input, bool quiet) {
    const bool terminal = IsTerminal(STDIN_FILENO);
    std::string pending;
    while (true) {
        pollfd fds[2] = {{stops.Fd(), POLLIN, 0}, {console_input ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        if (!fds[1].revents) continue;
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n == 0 && terminal) return;
        if (n <= 0) {
            console_input = false;
            if (!quiet) SayConsoleOff(terminal ? "it runs in the background" : "its input ended");
            continue;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            if (console.Execute(std::string_view(pending).substr(0, end)) == vrxsim::Console::Outcome::Quit) return;
        }
        if (pending.size() > MAX_LINE) pending.clear();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto command_line = ParseCommandLine(argc, argv);
    if (!command_line) {
        std::cerr << USAGE;
        return 2;
    }
    if (command_line->help) {
        std::cout << USAGE;
        return 0;
    }
    std::string error;
    if (!vrxsim::StateFile(command_line->options.state_file).CheckWritable(error)) {
        std::cerr << "vrx4620-sim: cannot keep the state in " << command_line->options.state_file << ": " << error
                  << '\n';
        return 1;
    }
    const vrx::runtime::StopSignals stops({SIGHUP});
    if (!stops.Valid()) {
        std::cerr << "vrx4620-sim: cannot take the stop signals: " << std::strerror(stops.Error()) << '\n';
        return 1;
    }
    IgnoreTerminalStops();

    vrxsim::SimulatedBoard board(command_line->options);
    if (!board.Start()) return 1;  // it said why
    vrxsim::PortLink link;
    if (!command_line->link.empty() && !link.Create(command_line->link, board.PortPath(), error)) {
        std::cerr << "vrx4620-sim: cannot make the link: " << error << '\n';
        return 1;
    }
    std::cout << board.PortPath() << std::endl;

    const char* no_console = WhyNoConsole();
    if (!command_line->quiet) {
        std::cerr << "vrx4620-sim: the board answers on " << board.PortPath();
        if (!command_line->link.empty()) std::cerr << " (also " << command_line->link << ")";
        std::cerr << (no_console ? "\n" : "; type help for the commands\n");
        if (no_console) SayConsoleOff(no_console);
    }
    vrxsim::Console console(board, std::cout);
    RunUntilStopped(console, stops, no_console == nullptr, command_line->quiet);
    board.Stop();
    return 0;
}
