// How long the utility takes from its start to its main window on screen, and
// how much memory it holds then: the real windows on Qt's offscreen platform
// (or the display given by QT_QPA_PLATFORM), the simulated board in a process
// of its own. The staged load of the System page runs after this and is not
// counted.
//   vrx4620_utility_startup [RUNS]
#include <QApplication>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "VRX4620_Utility.h"
#include "VRX4620_UtilityDlg.h"
#include "simulator_process.h"

namespace {

using Clock = std::chrono::steady_clock;

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kilobytes = 0;
            status >> kilobytes;
            return kilobytes;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

// One start in a fresh process, as the program starts: the application, the
// main window with its pages, Connect and the version line, then shown.
// Writes milliseconds and kilobytes to `out`.
void MeasureOneStart(int argc, char** argv, int out) {
    const auto start = Clock::now();
    CVRX4620_UtilityApp app(argc, argv);
    CVRX4620_UtilityDlg dialog;
    dialog.OnInitDialog();
    dialog.show();
    while (!dialog.windowHandle() || !dialog.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QCoreApplication::processEvents();
    const double millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const long kilobytes = ResidentKilobytes();
    const double figures[2] = {millis, static_cast<double>(kilobytes)};
    if (::write(out, figures, sizeof figures) != sizeof figures) std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!std::getenv("VRX4620_TRACE")) ::setenv("VRX4620_TRACE", "/dev/null", 1);
    Simulator sim;
    if (!StartSimulator(sim)) {
        std::fprintf(stderr, "cannot start the simulated board\n");
        return 1;
    }
    ::setenv("VRX4620_PORT", sim.port.c_str(), 1);

    std::vector<double> millis;
    std::vector<double> kilobytes;
    for (int run = 0; run < runs; ++run) {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) return 1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_ends[0]);
            MeasureOneStart(argc, argv, pipe_ends[1]);
            std::_Exit(0);
        }
        ::close(pipe_ends[1]);
        double figures[2] = {};
        const bool read_all = ::read(pipe_ends[0], figures, sizeof figures) == sizeof figures;
        ::close(pipe_ends[0]);
        ::waitpid(child, nullptr, 0);
        if (!read_all) {
            std::fprintf(stderr, "run %d failed\n", run);
            StopSimulator(sim);
            return 1;
        }
        millis.push_back(figures[0]);
        kilobytes.push_back(figures[1]);
    }
    StopSimulator(sim);

    std::sort(millis.begin(), millis.end());
    std::sort(kilobytes.begin(), kilobytes.end());
    std::printf("start to main window shown: median %.1f ms, worst %.1f ms (%d runs)\n", millis[millis.size() / 2],
                millis.back(), runs);
    std::printf("resident memory once shown: median %.1f MB, largest %.1f MB\n", kilobytes[kilobytes.size() / 2] / 1024.0,
                kilobytes.back() / 1024.0);
    return 0;
}
