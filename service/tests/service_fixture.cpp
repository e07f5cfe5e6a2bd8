#include "service_fixture.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "VRX4620.h"
#include "protocol.h"

namespace vrxdtest {

Bytes RequestFrame(std::uint8_t kind, std::uint8_t code, const Bytes& payload) {
    Bytes frame(vrx::FrameCapacity(payload.size()));
    const auto length = vrx::BuildFrame(frame.data(), {vrx::GROUP_MAIN, kind, code}, payload.data(), payload.size());
    frame.resize(static_cast<std::size_t>(length));
    return frame;
}

RawClient::RawClient(const std::string& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) Close();
}

RawClient::~RawClient() { Close(); }

void RawClient::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool RawClient::Send(const Bytes& bytes) {
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::optional<vrx::DecodedFrame> RawClient::Receive(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    vrx::DecodedFrame frame;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        std::uint8_t byte = 0;
        if (::recv(m_fd, &byte, 1, 0) != 1) return std::nullopt;
        if (m_cutter.Feed(byte, frame) == vrx::FRAME_OK) return frame;
    }
}

bool RawClient::ClosedByService(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
        std::uint8_t chunk[4096];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
}

NotifyListener::NotifyListener(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

NotifyListener::~NotifyListener() {
    if (m_fd >= 0) ::close(m_fd);
}

std::optional<std::string> NotifyListener::Next(std::chrono::milliseconds limit) {
    pollfd ready{m_fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
    char message[4096];
    const ssize_t n = ::recv(m_fd, message, sizeof message, 0);
    if (n < 0) return std::nullopt;
    return std::string(message, static_cast<std::size_t>(n));
}

void ServiceTest::SetUp() {
    m_folder = MakeTemporaryDirectory();
    ASSERT_FALSE(m_folder.empty());
    m_link = m_folder + "/board";
    m_socket = m_folder + "/board.sock";
    // The policy is told to leave the computer alone: these tests are about
    // the broker, and must never reach the machine's logind.
    m_config = m_folder + "/vrx4620d.toml";
    WriteFile(m_config, "sleep_key = \"ignore\"\nignition_off = \"ignore\"\n");
    ::setenv("VRX4620_TRACE", "/dev/null", 1);
    StartBoard();
    StartService();
}

void ServiceTest::TearDown() {
    Disconnect();
    m_service.reset();
    m_board.reset();
    RemoveTree(m_folder);
}

void ServiceTest::StartBoard() {
    // Its console reads commands from its input; its standard output, apart
    // from its error, starts with the device's path once the link is in place.
    m_board = std::make_unique<ChildProcess>(
        std::vector<std::string>{VRX4620_SIM_PATH, "--quiet", "--no-drift", "--link", m_link},
        std::vector<std::string>{}, Streams{.input = true, .errors_apart = true});
    ASSERT_GE(m_board->Output().WaitFor(""), 0) << m_board->Errors().Text();
}

// A killed simulator leaves its link pointing at a pseudo-terminal whose
// number the system hands to the next one opened, often another test's
// board: the service, retrying the link, would then open and probe that one.
void ServiceTest::KillBoard() {
    ASSERT_EQ(::unlink(m_link.c_str()), 0);
    ::kill(m_board->Pid(), SIGKILL);
    m_board->Wait();
}

void ServiceTest::StartService(const std::vector<std::string>& environment) {
    std::vector<std::string> variables{"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_folder + "/no-bus", "NOTIFY_SOCKET="};
    variables.insert(variables.end(), environment.begin(), environment.end());
    m_service = std::make_unique<ChildProcess>(
        std::vector<std::string>{VRX4620D_PATH, "--port", m_link, "--socket", m_socket, "--config", m_config},
        variables, Streams{.errors_apart = true});
    ASSERT_GE(m_service->Errors().WaitFor(BOARD_ANSWERS), 0) << m_service->Errors().Text();
}

int ServiceTest::StopService() {
    ::kill(m_service->Pid(), SIGTERM);
    return m_service->Wait();
}

void ServiceTest::ConnectLibrary() {
    ::setenv("VRX4620_PORT", m_socket.c_str(), 1);
    ASSERT_EQ(Connect(), DEV_OK);
}

}  // namespace vrxdtest
