// The simulated board in a process of its own, so that a benchmark measures
// only its own side of the link.
#pragma once

#include <string>

#include <sys/types.h>

struct Simulator {
    pid_t pid = -1;
    std::string port;
};

// Starts the simulator without drift and reads the device path from its
// first line.
bool StartSimulator(Simulator& sim);
void StopSimulator(const Simulator& sim);
