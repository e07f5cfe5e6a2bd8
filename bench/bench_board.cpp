#include "bench_board.h"

#include <sys/resource.h>

#include <cstdlib>

#include "simulator_process.h"

bool BenchBoard::Start() {
    Simulator sim;
    if (!StartSimulator(sim)) return false;
    m_child = sim.pid;
    m_port = sim.port;
    ::setenv("VRX4620_PORT", m_port.c_str(), 1);
    if (!std::getenv("VRX4620_TRACE")) ::setenv("VRX4620_TRACE", "/dev/null", 1);
    return true;
}

BenchBoard::~BenchBoard() {
    if (m_child > 0) StopSimulator(Simulator{static_cast<pid_t>(m_child), m_port});
}

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
