// Round trip of GetMCUVersion against the simulated board in a process of its
// own, and the CPU the library uses while connected and idle.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "VRX4620.h"
#include "bench_board.h"

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double>& sorted, double p) {
    const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
    return sorted[index];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    BenchBoard board;
    if (!board.Start()) {
        std::fprintf(stderr, "cannot start the simulated board\n");
        return 1;
    }
    if (Connect() != DEV_OK) {
        std::fprintf(stderr, "cannot connect to %s\n", board.Port().c_str());
        return 1;
    }

    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(rounds));
    int version = 0;
    for (int i = 0; i < 1000; ++i) GetMCUVersion(&version);  // warm-up
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (GetMCUVersion(&version) != DEV_OK) ++failures;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("GetMCUVersion round trip over %d calls: median %.1f us, p99 %.1f us, max %.1f us, failures %d\n",
                rounds, Percentile(micros, 0.5), Percentile(micros, 0.99), micros.back(), failures);

    const double cpu_before = ProcessCpuSeconds();
    const auto idle_start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    const double cpu = ProcessCpuSeconds() - cpu_before;
    const double wall = std::chrono::duration<double>(Clock::now() - idle_start).count();
    std::printf("connected and idle for %.1f s: %.3f ms CPU, %.4f %% of one core\n", wall, cpu * 1e3,
                100.0 * cpu / wall);

    Disconnect();
    return failures == 0 ? 0 : 1;
}
