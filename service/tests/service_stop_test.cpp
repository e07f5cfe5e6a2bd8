// The service's stop: whenever SIGTERM (or SIGINT) comes, its own users of the board (the
// policy, the reader, the profile keeper, the D-Bus API) stop while the board
// socket still answers them, so none of their requests is left to time out;
// the socket and its connections close only after them.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <sstream>

#include "frame_codec.h"
#include "process_support.h"
#include "protocol.h"
#include "simulated_board.h"

namespace {

using namespace std::chrono_literals;
using vrxdtest::ChildProcess;

// An answer well inside the library's wait, yet long enough to be on its way
// when the stop comes.
constexpr auto SLOW_ANSWER = 250ms;
constexpr std::uint8_t IGNITION = 0x0A;  // read by the policy and the reader

// group, kind, command: what pairs an answer with its request.
using Header = std::array<std::uint8_t, 3>;

// The frame's header on a trace line such as "Write => f1 00 02 0a 26 f2".
std::optional<Header> HeaderOn(const std::string& line, const std::string& arrow) {
    const std::size_t at = line.find(arrow);
    if (at == std::string::npos) return std::nullopt;
    std::istringstream bytes(line.substr(at + arrow.size()));
    std::array<unsigned, 4> read{};
    for (unsigned& byte : read) {
        if (!(bytes >> std::hex >> byte)) return std::nullopt;
    }
    if (read[0] != 0xF1) return std::nullopt;
    return Header{static_cast<std::uint8_t>(read[1]), static_cast<std::uint8_t>(read[2]),
                  static_cast<std::uint8_t>(read[3])};
}

// The trace's requests that no answer followed, as their lines.
std::vector<std::string> UnansweredRequests(const std::string& trace) {
    std::vector<std::string> unanswered;
    std::optional<std::string> waiting_line;
    Header waiting{};
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with('\r')) line.pop_back();
        if (const auto request = HeaderOn(line, "Write =>")) {
            if (waiting_line) unanswered.push_back(*waiting_line);
            waiting_line = line;
            waiting = *request;
        } else if (const auto answer = HeaderOn(line, "Read  <="); answer && waiting_line && *answer == waiting) {
            waiting_line.reset();
        }
    }
    if (waiting_line) unanswered.push_back(*waiting_line);
    return unanswered;
}

class ServiceStop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_board.Start());
        ASSERT_TRUE(m_bus.Ready()) << m_bus.Logind().Text();
        // Every user of the board at once: the reader (for the metrics and
        // the bus), the profile keeper checking often, the bus, the policy.
        vrxdtest::WriteFile(m_directory + "/profile.toml", "bluetooth = \"off\"\ngps = \"off\"\n");
        vrxdtest::WriteFile(Config(), "hook_dir = \"" + m_directory + "/hooks\"\n"
                                      "profile = \"" + m_directory + "/profile.toml\"\n"
                                      "profile_check_interval = 0.2\n"
                                      "[metrics]\nlisten = \"127.0.0.1:" + std::to_string(vrxdtest::FreePort()) + "\"\n");
    }
    void TearDown() override {
        if (m_client >= 0) ::close(m_client);
        m_service.reset();
        m_board.Stop();
        vrxdtest::RemoveTree(m_directory);
    }

    std::string Config() const { return m_directory + "/vrx4620d.toml"; }
    std::string Socket() const { return m_directory + "/board.sock"; }
    std::string Trace() const { return m_directory + "/trace.txt"; }
    const vrxdtest::LineBook& Log() const { return m_service->Output(); }

    void StartService() {
        m_service = std::make_unique<ChildProcess>(
            std::vector<std::string>{VRX4620D_PATH, "--port", m_board.PortPath(), "--socket", Socket(), "--config",
                                     Config()},
            std::vector<std::string>{"VRX4620_TRACE=" + Trace()});
        ASSERT_GE(Log().WaitFor("the board answers"), 0) << Log().Text();
    }

    // The stop signal, then what the stop must show: a clean exit, no
    // time-out in the log after "stopping", and every request of the
    // service's library answered.
    void StopAndCheck(int stop_signal = SIGTERM) {
        ASSERT_EQ(::kill(m_service->Pid(), stop_signal), 0);
        EXPECT_EQ(m_service->Wait(), 0) << Log().Text();
        const std::vector<std::string> lines = Log().Lines();
        const auto stopping = std::find_if(lines.begin(), lines.end(),
                                           [](const std::string& line) { return line.ends_with(" stopping"); });
        ASSERT_NE(stopping, lines.end()) << Log().Text();
        std::vector<std::string> timed_out;
        std::copy_if(stopping, lines.end(), std::back_inserter(timed_out), [](const std::string& line) {
            return line.find("DEV_ERR_TIMEOUT") != std::string::npos || line.find("cannot read") != std::string::npos;
        });
        EXPECT_EQ(timed_out, std::vector<std::string>{}) << Log().Text();
        const std::string trace = vrxdtest::ReadWholeFile(Trace());
        ASSERT_NE(trace.find("Disconnect."), std::string::npos) << trace;
        EXPECT_EQ(UnansweredRequests(trace), std::vector<std::string>{}) << Log().Text();
    }

    // A raw client of the board socket, as another program would be.
    void ConnectClient() {
        m_client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_client, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, Socket().c_str());
        ASSERT_EQ(::connect(m_client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        // Its first request answered: the service has taken it as a client.
        std::array<std::uint8_t, vrx::FrameCapacity(0)> ignition{};
        const auto length = static_cast<std::size_t>(
            vrx::BuildFrame(ignition.data(), vrx::MessageHeader{vrx::GROUP_MAIN, vrx::KIND_GET, IGNITION}, nullptr, 0));
        ASSERT_EQ(::write(m_client, ignition.data(), length), static_cast<ssize_t>(length));
        pollfd answer{m_client, POLLIN, 0};
        ASSERT_EQ(::poll(&answer, 1, static_cast<int>(std::chrono::milliseconds(vrxdtest::GUARD).count())), 1);
        std::array<std::uint8_t, 64> bytes{};
        ASSERT_GT(::read(m_client, bytes.data(), bytes.size()), 0);
    }
    // Whether the service has closed the client's connection.
    bool ClientClosedByService() {
        for (;;) {
            pollfd end{m_client, POLLIN, 0};
            if (::poll(&end, 1, static_cast<int>(std::chrono::milliseconds(vrxdtest::GUARD).count())) != 1)
                return false;
            std::array<std::uint8_t, 64> bytes{};
            const ssize_t count = ::read(m_client, bytes.data(), bytes.size());
            if (count <= 0) return count == 0;
        }
    }

    // A request of the kind and code the board has received since `from`.
    bool Received(std::uint8_t kind, std::uint8_t command, std::size_t from) {
        return vrxdtest::WaitUntil([&] {
            const auto requests = m_board.Requests();
            return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(std::min(from, requests.size())),
                               requests.end(),
                               [&](const auto& request) { return request.kind == kind && request.command == command; });
        });
    }

    vrxsim::SimulatedBoard m_board{vrxsim::Options{"", false, 1}};
    vrxdtest::PrivateBus m_bus;
    std::string m_directory = vrxdtest::MakeTemporaryDirectory();
    std::unique_ptr<ChildProcess> m_service;
    int m_client = -1;
};

// The start's readings are under way: the reader's first, the profile's
// first check, the policy's first ignition.
TEST_F(ServiceStop, RightAfterTheBoardAnswers) {
    StartService();
    StopAndCheck();
}

// Ctrl-C in the terminal that started it stops it as SIGTERM does.
TEST_F(ServiceStop, OnSigintAsOnSigterm) {
    StartService();
    StopAndCheck(SIGINT);
}

// The board is slow with the ignition: a request for it is on the wire when
// the stop comes, and its answer comes after.
TEST_F(ServiceStop, WhileAnAnswerIsOnItsWay) {
    StartService();
    ASSERT_GE(Log().WaitFor("ignition: on"), 0) << Log().Text();
    vrxsim::Fault slow;
    slow.delay = SLOW_ANSWER;
    m_board.InjectFault(vrx::KIND_GET, IGNITION, slow);
    ASSERT_TRUE(Received(vrx::KIND_GET, IGNITION, m_board.RequestCount())) << Log().Text();
    StopAndCheck();
}

// Another program's connection is served until the service's own users have
// stopped, then closed.
TEST_F(ServiceStop, WhileAClientIsConnected) {
    StartService();
    ConnectClient();
    StopAndCheck();
    EXPECT_TRUE(ClientClosedByService());
}

}  // namespace
