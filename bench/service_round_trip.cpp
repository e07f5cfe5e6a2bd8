// The board service against the library's direct link, on the same simulated
// board: the round trip of GetMCUVersion (median, p99), requests per second of
// four client processes through the service against one direct client, the
// service's CPU while idle with one client connected (its policy reads the
// ignition once a second), and its memory after 100 000 requests from
// clients that come and go.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VRX4620.h"
#include "simulator_process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ROUNDS = 5000;
constexpr int THROUGHPUT_SECONDS = 3;
constexpr int IDLE_SECONDS = 10;
constexpr int CHURN_CLIENTS = 100;
constexpr int CHURN_REQUESTS = 1000;  // per client: 100 000 in all

double Percentile(const std::vector<double>& sorted, double p) {
    return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

void RoundTrip(const char* label) {
    std::vector<double> micros;
    micros.reserve(ROUNDS);
    int version = 0;
    int failures = 0;
    for (int i = 0; i < 500; ++i) GetMCUVersion(&version);  // warm-up
    for (int i = 0; i < ROUNDS; ++i) {
        const auto start = Clock::now();
        if (GetMCUVersion(&version) != DEV_OK) ++failures;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%-16s round trip over %d calls: median %.1f us, p99 %.1f us, failures %d\n", label, ROUNDS,
                Percentile(micros, 0.5), Percentile(micros, 0.99), failures);
}

// Requests answered within `seconds`, from this process's library.
long CountRequests(int seconds) {
    long answered = 0;
    int version = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end)
        if (GetMCUVersion(&version) == DEV_OK) ++answered;
    return answered;
}

// The client mode: connect to `port`, count for `seconds`, print the count.
int RunClient(const char* port, int seconds) {
    ::setenv("VRX4620_PORT", port, 1);
    if (Connect() != DEV_OK) return 1;
    std::printf("%ld\n", CountRequests(seconds));
    Disconnect();
    return 0;
}

pid_t Spawn(std::vector<std::string> words, int* out = nullptr) {
    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out && ::pipe(pipe_fds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", 0, 0);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        ::close(pipe_fds[1]);
        *out = pipe_fds[0];
    }
    return pid;
}

long ReadNumber(int fd) {
    std::string text;
    char chunk[64];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return std::atol(text.c_str());
}

long FourClientsThroughService(const std::string& self, const std::string& socket) {
    std::vector<std::pair<pid_t, int>> clients;
    for (int i = 0; i < 4; ++i) {
        int out = -1;
        const pid_t pid = Spawn({self, "--client", socket, std::to_string(THROUGHPUT_SECONDS)}, &out);
        clients.emplace_back(pid, out);
    }
    long total = 0;
    for (auto& [pid, out] : clients) {
        total += ReadNumber(out);
        ::waitpid(pid, nullptr, 0);
    }
    return total;
}

// The time a process's threads have run on a CPU, in seconds, from the
// scheduler's own nanosecond counts (the tick counts of /proc/PID/stat are
// too coarse for an idle process).
double CpuSeconds(pid_t pid) {
    double nanoseconds = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double thread_nanoseconds = 0;
        schedstat >> thread_nanoseconds;
        nanoseconds += thread_nanoseconds;
    }
    return nanoseconds / 1e9;
}

long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// A raw client that connects, asks `requests` times for the MCU's version and
// leaves: the frames are those the library sends.
void ComeAndGo(const std::string& socket, int requests) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    const unsigned char request[] = {0xF1, 0x00, 0x02, 0x01, 0xAC, 0xF2};
    unsigned char answer[64];
    for (int i = 0; i < requests; ++i) {
        if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != sizeof request) break;
        std::size_t got = 0;
        while (got == 0 || answer[got - 1] != 0xF2) {
            const ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
}

bool WaitForSocket(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        if (::access(path.c_str(), F_OK) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--client") return RunClient(argv[2], std::atoi(argv[3]));
    const std::string self = "/proc/self/exe";
    char resolved[4096] = {};
    if (::readlink(self.c_str(), resolved, sizeof resolved - 1) <= 0) return 1;

    Simulator sim;
    if (!StartSimulator(sim)) {
        std::fprintf(stderr, "cannot start the simulated board\n");
        return 1;
    }
    if (!std::getenv("VRX4620_TRACE")) ::setenv("VRX4620_TRACE", "/dev/null", 1);

    ::setenv("VRX4620_PORT", sim.port.c_str(), 1);
    if (Connect() != DEV_OK) return 1;
    RoundTrip("direct");
    const long direct = CountRequests(THROUGHPUT_SECONDS);
    Disconnect();

    char folder[] = "/tmp/vrx4620d-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const std::string socket = std::string(folder) + "/board.sock";
    const std::string config = std::string(folder) + "/vrx4620d.toml";
    std::ofstream(config) << "sleep_key = \"ignore\"\nignition_off = \"ignore\"\n";
    // Never the machine's logind.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + std::string(folder) + "/no-bus").c_str(), 1);
    const pid_t service =
        Spawn({VRX4620D_PATH, "--port", sim.port, "--socket", socket, "--config", config});
    if (service < 0 || !WaitForSocket(socket)) return 1;

    ::setenv("VRX4620_PORT", socket.c_str(), 1);
    if (Connect() != DEV_OK) return 1;
    RoundTrip("through service");
    const long through = CountRequests(THROUGHPUT_SECONDS);
    std::printf("one client: direct %.0f requests/s, through the service %.0f requests/s\n",
                static_cast<double>(direct) / THROUGHPUT_SECONDS, static_cast<double>(through) / THROUGHPUT_SECONDS);
    const long four = FourClientsThroughService(resolved, socket);
    std::printf("four client processes through the service: %.0f requests/s in all (one direct: %.0f)\n",
                static_cast<double>(four) / THROUGHPUT_SECONDS, static_cast<double>(direct) / THROUGHPUT_SECONDS);

    // Idle, with this process's library connected.
    const double cpu_before = CpuSeconds(service);
    const auto idle_start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(IDLE_SECONDS));
    const double cpu = CpuSeconds(service) - cpu_before;
    const double wall = std::chrono::duration<double>(Clock::now() - idle_start).count();
    std::printf("service idle for %.1f s with one client (its policy reading the ignition each second): %.1f ms CPU, "
                "%.4f %% of one core\n",
                wall, cpu * 1e3, 100.0 * cpu / wall);

    const long rss_start = ResidentKilobytes(service);
    std::vector<long> rss;
    for (int round = 0; round < CHURN_CLIENTS; ++round) {
        ComeAndGo(socket, CHURN_REQUESTS);
        if ((round + 1) % 25 == 0) rss.push_back(ResidentKilobytes(service));
    }
    std::printf("service memory (VmRSS) before: %ld kB; after 25, 50, 75, 100 thousand requests from %d clients "
                "that came and went: %ld, %ld, %ld, %ld kB\n",
                rss_start, CHURN_CLIENTS, rss[0], rss[1], rss[2], rss[3]);

    Disconnect();
    ::kill(service, SIGTERM);
    ::waitpid(service, nullptr, 0);
    StopSimulator(sim);
    ::unlink(config.c_str());
    ::rmdir(folder);
    return 0;
}
