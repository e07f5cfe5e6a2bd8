// doctor: the real tool on a healthy set-up and on each fault it names,
// with a stand-in for the service's two sockets.
#include <gtest/gtest.h>

#include <VRX4620.h>
#include <simulated_board.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "support/child_process.h"
#include "support/smbios_builder.h"
#include "tool_process.h"

namespace vrxctl_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr int EXIT_CHECK_FAILED = 14;

int ListeningSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        return -1;
    }
    return fd;
}

// What the service's control socket answers to "status", with the members
// that doctor reads: the port it holds, whether it is open and whether the
// board answers, and its clients.
json ServiceStatus(const std::string& socket, bool port_open, bool board_answering) {
    return {{"pid", 4242},
            {"port", "/dev/ttyS4"},
            {"port_open", port_open},
            {"board_answering", board_answering},
            {"socket", socket},
            {"clients", json::array({{{"id", 1}, {"pid", 1290}, {"uid", 1000}, {"name", "VRX4620_Utility"}},
                                     {{"id", 2}, {"pid", 1304}, {"uid", 1000}, {"name", "vrx4620ctl"}}})}};
}

// The service's board socket, which takes connections, and its control
// socket, which answers each line with `status`.
class ServiceSockets {
public:
    ServiceSockets(const fs::path& folder, json status)
        : m_board(ListeningSocket(folder / "board.sock")),
          m_control(ListeningSocket(folder / "control.sock")),
          m_status(std::move(status)),
          m_server([this] { Serve(); }) {}
    ~ServiceSockets() {
        m_stop = true;
        ::shutdown(m_board, SHUT_RDWR);
        ::shutdown(m_control, SHUT_RDWR);
        m_server.join();
        ::close(m_board);
        ::close(m_control);
    }
    bool Listening() const { return m_board >= 0 && m_control >= 0; }

private:
    void Serve() {
        pollfd listening[2] = {{m_board, POLLIN, 0}, {m_control, POLLIN, 0}};
        while (!m_stop && ::poll(listening, 2, 100) >= 0) {
            if (listening[0].revents & POLLIN) ::close(::accept4(m_board, nullptr, nullptr, SOCK_CLOEXEC));
            if (listening[1].revents & POLLIN) Answer(::accept4(m_control, nullptr, nullptr, SOCK_CLOEXEC));
        }
    }
    void Answer(int client) {
        char request[256];
        if (client >= 0 && ::read(client, request, sizeof request) > 0) {
            const std::string line = m_status.dump() + "\n";
            (void)!::write(client, line.data(), line.size());
        }
        if (client >= 0) ::close(client);
    }

    int m_board;
    int m_control;
    json m_status;
    std::atomic<bool> m_stop{false};
    std::thread m_server;
};

class Doctor : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/vrx4620ctl-doctor-XXXXXX";
        m_folder = ::mkdtemp(name);
        const vrxtest::SmbiosBytes table =
            vrxtest::Concat({vrxtest::BiosInformation(2, {"Maker", "1.02"}), vrxtest::EndOfTable()});
        std::ofstream(m_folder / "smbios", std::ios::binary)
            .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
        ::setenv("VRX4620_SMBIOS_PATH", (m_folder / "smbios").c_str(), 1);
        WriteServiceConfig("ignition_off_delay = 30\n");
        ASSERT_TRUE(m_board.Start());
    }
    void TearDown() override {
        ::unsetenv("VRX4620_SMBIOS_PATH");
        fs::remove_all(m_folder);
    }

    void WriteServiceConfig(const std::string& text) const { std::ofstream(m_folder / "vrx4620d.toml") << text; }

    // doctor --json on `port`; the checks by name.
    std::map<std::string, json> Checks(const std::string& port, int exit_code) const {
        const ToolResult result =
            RunTool({"--json", "--port", port, "doctor", "--service-socket", (m_folder / "run/board.sock").string(),
                     "--service-config", (m_folder / "vrx4620d.toml").string()});
        EXPECT_EQ(result.exit_code, exit_code) << result.out << result.err;
        std::map<std::string, json> checks;
        const json report = json::parse(result.out);
        for (const json& check : report["checks"]) checks[check["check"].get<std::string>()] = check;
        return checks;
    }

    static std::string Status(const std::map<std::string, json>& checks, const std::string& name) {
        auto found = checks.find(name);
        return found == checks.end() ? "absent" : found->second["status"].get<std::string>();
    }

    static std::string Said(const std::map<std::string, json>& checks, const std::string& name) {
        auto found = checks.find(name);
        return found == checks.end() ? "" : found->second.value("message", "") + " / " + found->second.value("fix", "");
    }

    std::string ServiceSocket() const { return (m_folder / "run/board.sock").string(); }

    void StartService(bool port_open, bool board_answering) {
        fs::create_directory(m_folder / "run");
        fs::remove(m_folder / "run/board.sock");  // left by the one before
        fs::remove(m_folder / "run/control.sock");
        m_service = std::make_unique<ServiceSockets>(m_folder / "run",
                                                     ServiceStatus(ServiceSocket(), port_open, board_answering));
        ASSERT_TRUE(m_service->Listening());
    }

    fs::path m_folder;
    vrxsim::SimulatedBoard m_board{vrxsim::Options{}};
    std::unique_ptr<ServiceSockets> m_service;
};

TEST_F(Doctor, AHealthySetUpHasOnlyThePseudoTerminalToWarnOf) {
    StartService(true, true);
    ASSERT_EQ(RunTool({"--port", m_board.PortPath(), "set", "power-off-delay", "5m"}).exit_code, 0);
    const auto checks = Checks(m_board.PortPath(), 0);
    for (const auto& [name, check] : checks) {
        EXPECT_EQ(check["status"], name == "port" ? "warning" : "ok") << check;
    }
    EXPECT_NE(Said(checks, "port").find("pseudo-terminal"), std::string::npos);
    EXPECT_NE(Said(checks, "board").find("MCU firmware VRX46M05"), std::string::npos);
    EXPECT_NE(Said(checks, "service").find("holds /dev/ttyS4, the board answers; clients: 2: VRX4620_Utility (process "
                                           "1290), vrx4620ctl (process 1304)"),
              std::string::npos)
        << Said(checks, "service");
    EXPECT_NE(Said(checks, "power-off-delay").find("5 minutes after ignition off; the service acts 30 s"),
              std::string::npos) << Said(checks, "power-off-delay");
    EXPECT_NE(Said(checks, "bios").find("1.02"), std::string::npos);
    for (const char* name : {"group", "holder", "modem-manager"}) EXPECT_EQ(Status(checks, name), "ok") << name;
}

TEST_F(Doctor, NoServiceIsAWarning) {
    const auto checks = Checks(m_board.PortPath(), 0);
    EXPECT_EQ(Status(checks, "service"), "warning");
    EXPECT_NE(Said(checks, "service").find("no socket " + (m_folder / "run/board.sock").string()), std::string::npos)
        << Said(checks, "service");
    EXPECT_EQ(Status(checks, "board"), "ok");
}

struct ServiceFault {
    bool port_open;
    bool board_answering;
    std::string says;
};

TEST_F(Doctor, AServiceWithoutItsPortOrBoardFails) {
    const ServiceFault cases[] = {
        {false, false, "cannot open /dev/ttyS4; it keeps trying"},
        {true, false, "holds /dev/ttyS4, but the board does not answer it"},
    };
    for (const ServiceFault& c : cases) {
        SCOPED_TRACE(c.says);
        StartService(c.port_open, c.board_answering);
        const auto checks = Checks(m_board.PortPath(), EXIT_CHECK_FAILED);
        m_service.reset();
        EXPECT_EQ(Status(checks, "service"), "fail");
        EXPECT_NE(Said(checks, "service").find(c.says), std::string::npos) << Said(checks, "service");
        EXPECT_NE(Said(checks, "service").find("journalctl -u vrx4620d"), std::string::npos) << Said(checks, "service");
    }
}

// A socket left by a service that died: nothing listens on it.
TEST_F(Doctor, AServiceSocketThatNobodyListensOnFails) {
    fs::create_directory(m_folder / "run");
    const int left = ListeningSocket(ServiceSocket());
    ASSERT_GE(left, 0);
    ::close(left);
    const auto checks = Checks(m_board.PortPath(), EXIT_CHECK_FAILED);
    EXPECT_EQ(Status(checks, "service"), "fail");
    EXPECT_NE(Said(checks, "service").find("not running: nothing listens on " + (m_folder / "run/control.sock").string()),
              std::string::npos)
        << Said(checks, "service");
    EXPECT_EQ(Status(checks, "board"), "ok");
}

TEST_F(Doctor, AMissingPortFailsWithItsFix) {
    const ToolResult text = RunTool({"--port", (m_folder / "ttyS9").string(), "doctor", "--service-socket",
                                     (m_folder / "run/board.sock").string()});
    EXPECT_EQ(text.exit_code, EXIT_CHECK_FAILED);
    EXPECT_NE(text.out.find("fail     port: no such device: " + (m_folder / "ttyS9").string() + " does not exist\n"
                            "         fix: name the board's serial port with --port or VRX4620_PORT\n"),
              std::string::npos) << text.out;
    const auto checks = Checks((m_folder / "ttyS9").string(), EXIT_CHECK_FAILED);
    EXPECT_EQ(Status(checks, "board"), "absent");
    EXPECT_EQ(Status(checks, "bios"), "ok");
}

// The library in this process holds the port, as another program would.
TEST_F(Doctor, APortHeldByAnotherProgramFailsNamingIt) {
    ::setenv("VRX4620_PORT", m_board.PortPath().c_str(), 1);
    ::setenv("VRX4620_TRACE", "/dev/null", 1);
    ASSERT_EQ(Connect(), DEV_OK);
    const auto checks = Checks(m_board.PortPath(), EXIT_CHECK_FAILED);
    Disconnect();
    EXPECT_EQ(Status(checks, "holder"), "fail");
    EXPECT_NE(Said(checks, "holder").find("in use by process " + std::to_string(::getpid())), std::string::npos)
        << Said(checks, "holder");
    EXPECT_EQ(Status(checks, "board"), "absent");
}

struct DelayCase {
    std::string board_delay;  // as set takes it
    std::string service_config;
    std::string status;
};

TEST_F(Doctor, TheDelayOffTimerMustOutlastTheServicesIgnitionDelay) {
    const DelayCase cases[] = {
        {"1m", "ignition_off_delay = 120\n", "fail"},
        {"1m", "ignition_off_delay = 30\n", "warning"},
        {"5m", "ignition_off_delay = 30\n", "ok"},
        {"5m", "", "ok"},  // the service's default, 10 s
        {"20s", "", "warning"},
        {"off", "", "warning"},
        {"5m", "ignition_off_delay = [\n", "warning"},
        {"5m", "ignition_off_delay = 30\u00e9\n", "warning"},  // refused before the parser looks at it
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.board_delay + " " + c.service_config);
        WriteServiceConfig(c.service_config);
        ASSERT_EQ(RunTool({"--port", m_board.PortPath(), "set", "power-off-delay", c.board_delay}).exit_code, 0);
        const auto checks = Checks(m_board.PortPath(), c.status == "fail" ? EXIT_CHECK_FAILED : 0);
        EXPECT_EQ(Status(checks, "power-off-delay"), c.status) << Said(checks, "power-off-delay");
    }
}

struct FloorCase {
    std::string low_battery;  // as set takes it
    std::string service_config;
    std::string status;  // "" when there is no such check
};

// The service's supply floor must be above the MCU's own low-battery shutdown
// (the simulated board: 12.4 V on a 9~36 V board, so its 12 V thresholds).
TEST_F(Doctor, TheSupplyFloorMustBeAboveTheMcusShutdown) {
    const FloorCase cases[] = {
        {"0", "", "absent"},
        {"0", "supply_floor_mv = 11500\n", "ok"},
        {"3", "supply_floor_mv = 11500\n", "fail"},  // the MCU cuts at 11.5 V
        {"1", "supply_floor_mv = 10900\n", "fail"},
    };
    for (const FloorCase& c : cases) {
        SCOPED_TRACE(c.low_battery + " " + c.service_config);
        WriteServiceConfig(c.service_config);
        ASSERT_EQ(RunTool({"--port", m_board.PortPath(), "set", "power-off-delay", "5m"}).exit_code, 0);
        ASSERT_EQ(RunTool({"--port", m_board.PortPath(), "set", "low-battery", c.low_battery}).exit_code, 0);
        const auto checks = Checks(m_board.PortPath(), c.status == "fail" ? EXIT_CHECK_FAILED : 0);
        EXPECT_EQ(Status(checks, "supply-floor"), c.status) << Said(checks, "supply-floor");
    }
    EXPECT_NE(Said(Checks(m_board.PortPath(), EXIT_CHECK_FAILED), "supply-floor")
                  .find("10900 mV is not above the MCU's low-battery shutdown at 11.0 V (low-battery option 1, 12 V supply)"),
              std::string::npos);
}

// The simulator as a program of its own, stopped so that it answers nothing.
TEST_F(Doctor, ASilentBoardFails) {
    const std::string link = (m_folder / "sim-link").string();
    vrxtest::ChildProcess simulator({VRX4620_SIM_PATH, "--link", link});
    ASSERT_TRUE(simulator.Started());
    ASSERT_TRUE(vrxtest::WaitUntil([&] { return fs::exists(link); }, 20s));
    ASSERT_EQ(::kill(simulator.Pid(), SIGSTOP), 0);

    const auto checks = Checks(link, EXIT_CHECK_FAILED);
    simulator.Signal(SIGTERM);
    simulator.Signal(SIGCONT);
    simulator.Wait();
    EXPECT_EQ(Status(checks, "board"), "fail");
    EXPECT_NE(Said(checks, "board").find("the board does not answer on " + link), std::string::npos);
    EXPECT_NE(Said(checks, "board").find("has power"), std::string::npos);
    EXPECT_EQ(Status(checks, "holder"), "ok");
    EXPECT_EQ(Status(checks, "power-off-delay"), "absent");
}

}  // namespace
}  // namespace vrxctl_test
