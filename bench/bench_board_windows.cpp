#include <windows.h>

#include "bench_board.h"

bool BenchBoard::Start() {
    m_port = "COM5";
    return true;
}

BenchBoard::~BenchBoard() = default;

namespace {

double Seconds(const FILETIME& time) {
    ULARGE_INTEGER ticks{};
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    return static_cast<double>(ticks.QuadPart) / 1e7;  // 100 ns ticks
}

}  // namespace

double ProcessCpuSeconds() {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0.0;
    return Seconds(kernel) + Seconds(user);
}
