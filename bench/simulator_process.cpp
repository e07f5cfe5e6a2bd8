#include "simulator_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Starts the simulator and reads the device path from its first line.
bool StartSimulator(Simulator& sim) {
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", 0, 0);
    char program[] = VRX4620_SIM_PATH;
    char quiet[] = "--quiet";
    char no_drift[] = "--no-drift";
    char* argv[] = {program, quiet, no_drift, nullptr};
    const int failed = posix_spawn(&sim.pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed) return false;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') sim.port += c;
    ::close(out[0]);
    return !sim.port.empty();
}

void StopSimulator(const Simulator& sim) {
    ::kill(sim.pid, SIGTERM);
    ::waitpid(sim.pid, nullptr, 0);
}

