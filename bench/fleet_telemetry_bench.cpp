// The fleet telemetry's figures on this machine: the outbox's rates and size
// on disk, the time from an alarm at the simulated board to a subscriber of a
// local Mosquitto, the outbox drained after the broker comes back, and the
// service's extra CPU with MQTT and metrics on at a 1 s state interval.
#include <console.h>
#include <simulated_board.h>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "event_record.h"
#include "fleet_telemetry.h"
#include "outbox.h"
#include "process_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using vrxdtest::ChildProcess;

constexpr const char* EVENT =
    R"({"kind":"alarm","time":"2026-05-01T09:05:03.120+02:00","alarms":["low_voltage","over_temperature"],"code":6})";

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

std::uintmax_t FilesSize(const std::string& folder) {
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) total += entry.file_size();
    return total;
}

// Adds on a real disk (not tmpfs), one at a time: each is one synced commit.
void OutboxFigures() {
    char pattern[] = "/var/tmp/vrx4620-outbox-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    std::string error;
    auto outbox = vrxd::Outbox::Open(folder + "/outbox.db", {}, error);
    if (!outbox) {
        std::printf("outbox: %s\n", error.c_str());
        return;
    }
    constexpr int COUNT = 10000;
    const auto start = Clock::now();
    for (int i = 0; i < COUNT; ++i) outbox->Add(EVENT, vrxd::Outbox::Clock::now(), error);
    const double seconds = Seconds(Clock::now() - start);
    std::printf("outbox: %d events buffered in %.2f s: %.0f a second (one synced commit each)\n", COUNT, seconds,
                COUNT / seconds);
    std::printf("outbox: %.1f MB on disk per 100 000 events (database and log, from %d)\n",
                static_cast<double>(FilesSize(folder)) * (100000.0 / COUNT) / 1e6, COUNT);
    const auto take = Clock::now();
    std::int64_t after = 0;
    for (;;) {
        const auto batch = outbox->TakeForSending(after, 100);
        if (batch.empty()) break;
        std::vector<std::int64_t> ids;
        for (const auto& message : batch) ids.push_back(message.id);
        outbox->Remove(ids);
        after = ids.back();
    }
    const double drained = Seconds(Clock::now() - take);
    std::printf("outbox alone: %d events taken and removed in %.2f s: %.0f a second\n", COUNT, drained, COUNT / drained);
    outbox.reset();
    std::filesystem::remove_all(folder);
}

// The service's own path: events recorded one after another, as fast as the
// recording thread goes, reach the outbox through its writer, which commits
// what queued up meanwhile in one synced transaction.
void GroupedFigures() {
    char pattern[] = "/var/tmp/vrx4620-outbox-XXXXXX";
    const std::string folder = ::mkdtemp(pattern);
    vrxd::ServiceConfig config;
    config.metrics.listen = "";
    config.mqtt.host = "127.0.0.1";
    config.mqtt.port = vrxdtest::FreePort();  // nothing listens: every event stays
    config.mqtt.outbox = folder + "/outbox.db";
    vrxd::ServiceState state;
    vrxd::EventRecord record;
    vrxd::BoardReader reader;  // never started: only the events go out
    {
        vrxd::FleetTelemetry telemetry(config, state);
        std::string error;
        if (!telemetry.Prepare(record, reader, error)) {
            std::printf("outbox through the writer: %s\n", error.c_str());
            return;
        }
        constexpr std::uint64_t COUNT = 10000;
        const auto start = Clock::now();
        for (std::uint64_t i = 0; i < COUNT; ++i) {
            record.Add(vrxd::RecordKind::Event, "Lower voltage", {"alarm", 2, "", ""});
        }
        const double recorded = Seconds(Clock::now() - start);
        while (telemetry.Link().waiting < COUNT) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double seconds = Seconds(Clock::now() - start);
        std::printf("outbox through the service's writer: %llu events recorded in %.2f s, all committed after %.2f s: "
                    "%.0f a second\n",
                    static_cast<unsigned long long>(COUNT), recorded, seconds, COUNT / seconds);
    }
    std::filesystem::remove_all(folder);
}

long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

class Bench {
public:
    Bench() {
        m_board.Start();
        // Sessions survive the broker's restart, and a subscriber's queue is
        // unbounded: what the service publishes reaches the subscriber even
        // when the subscriber reconnects after it.
        vrxdtest::WriteFile(m_folder + "/mosquitto.conf", "listener " + std::to_string(m_port) +
                                                              " 127.0.0.1\nallow_anonymous true\nlog_dest none\n"
                                                              "persistence true\npersistence_location " + m_folder +
                                                              "/\nmax_queued_messages 0\n"
                                                              "user " + ::getpwuid(::getuid())->pw_name + "\n");
    }
    ~Bench() {
        m_subscriber.reset();
        m_service.reset();
        m_broker.reset();
        vrxdtest::RemoveTree(m_folder);
    }
    void StartBroker() {
        m_broker = std::make_unique<ChildProcess>(std::vector<std::string>{"mosquitto", "-c", m_folder + "/mosquitto.conf"});
        vrxdtest::WaitUntil([this] { return Listening(); });
    }
    void StopBroker() { m_broker.reset(); }
    void StartService(bool telemetry) {
        const std::string mqtt = "[mqtt]\nhost = \"127.0.0.1\"\nport = " + std::to_string(m_port) +
                                 "\ntopic_prefix = \"bench\"\nstate_interval = 1\noutbox = \"" + m_folder +
                                 "/outbox.db\"\n";
        vrxdtest::WriteFile(m_folder + "/vrx4620d.toml",
                            "sleep_key = \"ignore\"\nignition_off = \"ignore\"\nhook_dir = \"" + m_folder +
                                "/event.d\"\n[metrics]\nlisten = \"" +
                                (telemetry ? "127.0.0.1:" + std::to_string(vrxdtest::FreePort()) : std::string()) + "\"\n" +
                                (telemetry ? mqtt : std::string()));
        const std::string command = std::string("exec ") + VRX4620D_PATH + " --port " + m_board.PortPath() +
                                    " --socket " + m_folder + "/board.sock --config " + m_folder + "/vrx4620d.toml 2>&1";
        m_service = std::make_unique<ChildProcess>(std::vector<std::string>{"sh", "-c", command});
        m_service->Output().WaitFor(telemetry ? "mqtt: connected" : "ignition: on");
    }
    void StopService() { m_service.reset(); }
    // Subscribed once the retained marker published first arrives.
    void Subscribe() {
        vrxdtest::ChildProcess marker({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(m_port), "-r", "-q", "1",
                                       "-t", "bench/event", "-m", "{\"marker\":true}"});
        marker.Wait();
        m_subscriber = std::make_unique<ChildProcess>(std::vector<std::string>{
            "mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(m_port), "-t", "bench/event", "-q", "1", "-c",
            "-i", "bench-subscriber"});
        m_subscriber->Output().WaitFor("marker");
    }
    // Events in the service's outbox, from its control socket's status; -1
    // when it does not answer.
    long long Waiting() const {
        vrxdtest::ChildProcess status({VRX4620CTL_PATH, "--port", m_folder + "/board.sock", "service", "status"});
        status.Wait();
        for (const std::string& line : status.Output().Lines()) {
            const auto at = line.find(" messages waiting");
            if (line.rfind("mqtt:", 0) != 0 || at == std::string::npos) continue;
            const auto number = line.rfind(' ', at - 1);
            return std::atoll(line.substr(number + 1, at - number - 1).c_str());
        }
        return -1;
    }
    const vrxdtest::LineBook& ServiceLog() const { return m_service->Output(); }
    void Alarm(unsigned code) { vrxsim::RunConsoleLine(m_board, "alarm " + std::to_string(code)); }
    std::size_t Received() const {
        const std::vector<std::string> lines = m_subscriber->Output().Lines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("\"kind\"") != std::string::npos;
        }));
    }
    bool WaitReceived(std::size_t count) const {
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Received() < count) {
            if (Clock::now() > deadline) return false;
            m_subscriber->Output().WaitFor("\"kind\"", m_subscriber->Output().Lines().size(), std::chrono::milliseconds(200));
        }
        return true;
    }
    pid_t ServicePid() const { return m_service->Pid(); }

private:
    bool Listening() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    vrxsim::SimulatedBoard m_board{vrxsim::Options{}};
    vrxdtest::PrivateBus m_bus;
    std::string m_folder = vrxdtest::MakeTemporaryDirectory();
    int m_port = vrxdtest::FreePort();
    std::unique_ptr<ChildProcess> m_broker;
    std::unique_ptr<ChildProcess> m_service;
    std::unique_ptr<ChildProcess> m_subscriber;
};

void Latency(Bench& bench) {
    std::vector<double> samples;
    for (int i = 0; i < 200; ++i) {
        const std::size_t before = bench.Received();
        const auto start = Clock::now();
        bench.Alarm(1u << (i % 5));
        if (!bench.WaitReceived(before + 1)) break;
        samples.push_back(Seconds(Clock::now() - start) * 1e3);
    }
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    std::printf("alarm to subscriber: %zu alarms, median %.1f ms, p99 %.1f ms\n", samples.size(),
                samples[samples.size() / 2], samples[samples.size() * 99 / 100]);
}

// The broker stopped, a burst of alarms at the board, paced at 1 000 a
// second: how many reach the outbox, and how soon the last of them does.
long long Burst(Bench& bench) {
    constexpr int COUNT = 2000;
    const std::size_t log_from = bench.ServiceLog().Lines().size();
    bench.StopBroker();
    bench.ServiceLog().WaitFor("mqtt: lost the connection", log_from);
    const long long before = bench.Waiting();
    const auto start = Clock::now();
    for (int i = 0; i < COUNT; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * i));
        bench.Alarm(1u << (i % 5));
    }
    const double sent = Seconds(Clock::now() - start);
    // Until the count stops growing for a second (or all are in).
    long long waiting = bench.Waiting();
    auto last_growth = Clock::now();
    double reached_after = Seconds(last_growth - start);
    while (waiting - before < COUNT && Clock::now() - last_growth < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const long long now_waiting = bench.Waiting();
        if (now_waiting == waiting) continue;
        waiting = now_waiting;
        last_growth = Clock::now();
        reached_after = Seconds(last_growth - start);
    }
    const long long reached = waiting - before;
    std::printf("burst with the broker stopped: %d alarms at the board in %.2f s; %lld in the outbox after %.2f s: %.0f "
                "a second\n", COUNT, sent, reached, reached_after, static_cast<double>(reached) / reached_after);
    return reached;
}

// The broker back: the outbox drained, from the service's reconnection to
// the subscriber's last message.
void Drain(Bench& bench, long long count) {
    if (count <= 0) return;
    const std::size_t before = bench.Received();
    const std::size_t log_from = bench.ServiceLog().Lines().size();
    bench.StartBroker();
    bench.ServiceLog().WaitFor("mqtt: connected", log_from, std::chrono::seconds(60));
    const auto start = Clock::now();
    if (!bench.WaitReceived(before + static_cast<std::size_t>(count))) {
        std::printf("drain: only %zu of %lld arrived\n", bench.Received() - before, count);
        return;
    }
    const double seconds = Seconds(Clock::now() - start);
    std::printf("outbox drained after the service reconnected: %lld events in %.2f s: %.0f a second\n", count, seconds,
                static_cast<double>(count) / seconds);
}

double IdleCpuPercent(Bench& bench, bool telemetry, int seconds) {
    bench.StartService(telemetry);
    const pid_t pid = bench.ServicePid();
    const long before = CpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long ticks = CpuTicks(pid) - before;
    bench.StopService();
    return 100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
    OutboxFigures();
    GroupedFigures();
    Bench bench;
    bench.StartBroker();
    bench.Subscribe();
    bench.StartService(true);
    Latency(bench);
    Drain(bench, Burst(bench));
    bench.StopService();
    const double without = IdleCpuPercent(bench, false, idle_seconds);
    const double with = IdleCpuPercent(bench, true, idle_seconds);
    std::printf("service CPU over %d s: %.2f %% of a core without MQTT and metrics, %.2f %% with (state every 1 s): "
                "%.2f %% extra\n", idle_seconds, without, with, with - without);
    return 0;
}
