// /metrics of a real vrx4620d serving the simulated board: the values are the
// board's, events are counted, and Prometheus's own checker accepts the text.
#include <gtest/gtest.h>

#include <console.h>
#include <simulated_board.h>

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "command_table.h"
#include "metrics.h"
#include "process_support.h"

namespace {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = vrxdtest::GUARD) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The sample line "name{labels} value"'s value, or "" when absent.
std::string SampleValue(const std::string& text, const std::string& series) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(series + " ", 0) == 0) return line.substr(series.size() + 1);
    }
    return {};
}

std::string CommandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) output += buffer;
    return output;
}

// promtool check metrics: its complaints, "" when none. The text stays in FOLDER/scrape.txt.
std::string PromtoolComplaints(const std::string& text, const std::string& folder) {
    vrxdtest::WriteFile(folder + "/scrape.txt", text);
    const std::string output = CommandOutput("promtool check metrics < " + folder + "/scrape.txt 2>&1; echo \"exit $?\"");
    return output == "exit 0\n" ? "" : output;
}

class ServiceMetrics : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_board.Start());
        ASSERT_TRUE(m_bus.Ready());
        m_port = vrxdtest::FreePort();
    }
    // The top-level keys `more`, the endpoint, and `tables` after it.
    void StartService(const std::string& more = "", const std::string& tables = "") {
        vrxdtest::WriteFile(m_folder + "/vrx4620d.toml",
                            "sleep_key = \"ignore\"\nignition_off = \"ignore\"\nhook_dir = \"" + m_folder +
                                "/event.d\"\n" + more + "[metrics]\nlisten = \"127.0.0.1:" + std::to_string(m_port) +
                                "\"\n" + tables);
        m_service = std::make_unique<vrxdtest::ChildProcess>(std::vector<std::string>{
            VRX4620D_PATH, "--port", m_board.PortPath(), "--socket", m_folder + "/board.sock", "--config",
            m_folder + "/vrx4620d.toml"});
    }
    void TearDown() override {
        m_service.reset();
        vrxdtest::RemoveTree(m_folder);
    }

    std::string Scrape() {
        httplib::Client client("127.0.0.1", m_port);
        const auto result = client.Get("/metrics");
        return result && result->status == 200 ? result->body : std::string();
    }
    // Waits until the series shows `value`; the last scrape when it never does.
    bool WaitForSample(const std::string& series, const std::string& value) {
        return WaitUntil([&] {
            m_last = Scrape();
            return SampleValue(m_last, series) == value;
        });
    }
    void Console(const std::string& line) { vrxsim::RunConsoleLine(m_board, line); }

    vrxsim::SimulatedBoard m_board{vrxsim::Options{}};
    vrxdtest::PrivateBus m_bus;
    std::string m_folder = vrxdtest::MakeTemporaryDirectory();
    int m_port = 0;
    std::unique_ptr<vrxdtest::ChildProcess> m_service;
    std::string m_last;
};

// The board's values as the simulator has them, changed at its console; the
// service's own counters; and the text as Prometheus checks it.
TEST_F(ServiceMetrics, ShowTheBoardsValuesAndPassPromtool) {
    StartService();
    Console("voltage 11.2");
    Console("input 2 1");
    Console("frequency 75");
    Console("ignition on");
    ASSERT_TRUE(WaitForSample("vrx4620_supply_voltage_volts", "11.2")) << m_last << m_service->Output().Text();
    ASSERT_TRUE(WaitForSample("vrx4620_digital_input{input=\"in2\"}", "1")) << m_last;
    EXPECT_EQ(SampleValue(m_last, "vrx4620_digital_input{input=\"in1\"}"), "0");
    EXPECT_EQ(SampleValue(m_last, "vrx4620_input_frequency_hertz"), "75");
    EXPECT_EQ(SampleValue(m_last, "vrx4620_ignition_on"), "1");
    EXPECT_EQ(SampleValue(m_last, "vrx4620_board_read_ok"), "1");
    EXPECT_EQ(SampleValue(m_last, "vrx4620_board_answering"), "1");
    EXPECT_FALSE(SampleValue(m_last, "vrx4620_module_enabled{module=\"wwan1\"}").empty()) << m_last;
    EXPECT_FALSE(SampleValue(m_last, "vrx4620_fan_speed_rpm{fan=\"cpu\"}").empty()) << m_last;
    EXPECT_NE(SampleValue(m_last, "vrx4620_requests_total{client=\"vrx4620d\",result=\"answered\"}"), "");
    EXPECT_NE(SampleValue(m_last, "vrx4620_board_answer_seconds_count"), "0");

    Console("key");
    Console("alarm 0x06");
    ASSERT_TRUE(WaitForSample("vrx4620_alarms_total{alarm=\"over_temperature\"}", "1")) << m_last;
    EXPECT_EQ(SampleValue(m_last, "vrx4620_alarms_total{alarm=\"low_voltage\"}"), "1");
    EXPECT_EQ(SampleValue(m_last, "vrx4620_alarms_total{alarm=\"over_voltage\"}"), "0");
    // Each event reaches the policy on a thread of its own, so the key may be
    // counted after the alarm.
    ASSERT_TRUE(WaitForSample("vrx4620_events_total{kind=\"sleep_key\"}", "1")) << m_last;
    EXPECT_EQ(SampleValue(m_last, "vrx4620_events_total{kind=\"alarm\"}"), "1");

    EXPECT_EQ(PromtoolComplaints(m_last, m_folder), "");
}

// What the fleet's alerts need beside the board's values: the MCU's
// delay-off, profile drifts by whether they were set back, and when the
// ignition last changed; with MQTT on (its broker away), the link's values.
TEST_F(ServiceMetrics, ShowTheDelayOffDriftsAndIgnitionChange) {
    vrxdtest::WriteFile(m_folder + "/profile.toml", "gps = \"off\"\npower-off-delay = [\"5m\", \"on\"]\n");
    StartService("profile = \"" + m_folder + "/profile.toml\"\n",
                 "[mqtt]\nhost = \"127.0.0.1\"\nport = " + std::to_string(vrxdtest::FreePort()) + "\noutbox = \"" +
                     m_folder + "/outbox.db\"\n");
    ASSERT_TRUE(WaitForSample("vrx4620_profile_drifts_total{corrected=\"true\"}", "2")) << m_last;
    EXPECT_EQ(SampleValue(m_last, "vrx4620_profile_drifts_total{corrected=\"false\"}"), "0");
    ASSERT_TRUE(WaitForSample("vrx4620_power_off_delay_seconds", "300")) << m_last;
    ASSERT_TRUE(WaitForSample("vrx4620_power_off_delay_enabled", "1")) << m_last;
    EXPECT_EQ(SampleValue(m_last, "vrx4620_ignition_last_change_timestamp_seconds"), "") << "no change yet";
    EXPECT_EQ(SampleValue(m_last, "vrx4620_mqtt_connected"), "0");

    const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    Console("ignition off");
    ASSERT_TRUE(WaitUntil([&] {
        m_last = Scrape();
        return !SampleValue(m_last, "vrx4620_ignition_last_change_timestamp_seconds").empty();
    })) << m_last;
    const double changed = std::stod(SampleValue(m_last, "vrx4620_ignition_last_change_timestamp_seconds"));
    EXPECT_GE(changed, before - 1);
    EXPECT_LE(changed, before + vrxdtest::GUARD.count());
    ASSERT_TRUE(WaitForSample("vrx4620_ignition_on", "0")) << "the readings' own time" << m_last;
    EXPECT_EQ(PromtoolComplaints(m_last, m_folder), "");

    // The fleet's dashboards and alert rules name only what this scrape has, in queries promtool accepts.
    const std::string fleet = VRX4620_FLEET_DIR;
    EXPECT_EQ(CommandOutput("python3 " + fleet + "/tests/check_dashboards.py --rules " + fleet +
                            "/prometheus/vrx4620.rules.yml --scrape " + m_folder + "/scrape.txt " + fleet +
                            "/grafana/vrx4620-fleet.json " + fleet + "/grafana/vrx4620-vehicle.json 2>/dev/null"),
              "")
        << m_last;
}

// The requests of one read command the board received, in order.
std::vector<std::chrono::steady_clock::time_point> RequestTimes(const vrxsim::SimulatedBoard& board, vrx::Cmd command) {
    std::vector<std::chrono::steady_clock::time_point> times;
    for (const vrxsim::ReceivedRequest& request : board.Requests()) {
        if (request.kind == vrx::EntryOf(command).kind && request.command == vrx::EntryOf(command).code) {
            times.push_back(request.received_at);
        }
    }
    return times;
}

// With the metrics on, the policy, the metrics and the bus share one reading
// a second: the ignition, the supply and the MCU's delay-off are each asked
// once a reading. The readings are told apart by the input frequency, which
// only the reader asks for.
TEST_F(ServiceMetrics, TheBoardIsAskedOnceAReading) {
    constexpr std::size_t FIRST = 2;  // past the start's own reads
    constexpr std::size_t READINGS = 5;
    StartService();
    std::vector<std::chrono::steady_clock::time_point> readings;
    ASSERT_TRUE(WaitUntil([&] {
        readings = RequestTimes(m_board, vrx::Cmd::GetInputFrequency);
        return readings.size() > FIRST + READINGS;
    })) << readings.size() << " readings";
    const auto from = readings[FIRST];
    const auto to = readings[FIRST + READINGS];
    const double seconds = std::chrono::duration<double>(to - from).count();
    EXPECT_GE(seconds, READINGS * 0.9) << "a reading a second";
    for (const vrx::Cmd command : {vrx::Cmd::GetIgnitionStatus, vrx::Cmd::GetSupplyVoltage, vrx::Cmd::GetDelayTimeOption}) {
        const auto times = RequestTimes(m_board, command);
        const auto asked = std::count_if(times.begin(), times.end(), [&](auto at) { return at >= from && at < to; });
        EXPECT_GE(asked, static_cast<long>(READINGS) - 1) << vrx::EntryOf(command).name << " over " << seconds << " s";
        EXPECT_LE(asked, static_cast<long>(READINGS) + 1) << vrx::EntryOf(command).name << " over " << seconds << " s";
    }
}

TEST(MetricsListenAddress, SplitsHostAndPort) {
    EXPECT_EQ(vrxd::SplitListenAddress("127.0.0.1:9620"), std::make_pair(std::string("127.0.0.1"), 9620));
    EXPECT_EQ(vrxd::SplitListenAddress("[::1]:80"), std::make_pair(std::string("::1"), 80));
    for (const char* refused : {"9620", ":9620", "host:", "host:0", "host:65536", "host:9x", "[::1:9620"}) {
        EXPECT_EQ(vrxd::SplitListenAddress(refused), std::nullopt) << refused;
    }
}

}  // namespace
