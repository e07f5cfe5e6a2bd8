#include "service_fixture.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "VRX4620.h"
#include "protocol.h"

namespace vrxd_test {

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
    char folder[] = "/tmp/vrx4620d-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    m_folder = folder;
    m_link = m_folder + "/board";
    m_socket = m_folder + "/board.sock";
    // The policy is told to leave the computer alone: these tests are about
    // the broker, and must never reach the machine's logind.
    m_config = m_folder + "/vrx4620d.toml";
    std::ofstream(m_config) << "sleep_key = \"ignore\"\nignition_off = \"ignore\"\n";
    ::setenv("VRX4620_TRACE", "/dev/null", 1);
    StartBoard();
    StartService();
}

void ServiceTest::TearDown() {
    Disconnect();
    m_service.reset();
    m_board.reset();
    std::filesystem::remove_all(m_folder);
}

void ServiceTest::StartBoard() {
    m_board = std::make_unique<ChildProcess>(
        std::vector<std::string>{VRX4620_SIM_PATH, "--quiet", "--no-drift", "--link", m_link});
    // Its first line, the device's path, comes once the link is in place.
    ASSERT_TRUE(m_board->OutputHas("\n")) << m_board->Errors();
}

// A killed simulator leaves its link pointing at a pseudo-terminal whose
// number the system hands to the next one opened, often another test's
// board: the service, retrying the link, would then open and probe that one.
void ServiceTest::KillBoard() {
    ASSERT_EQ(::unlink(m_link.c_str()), 0);
    m_board->Signal(SIGKILL);
    m_board->Finish();
}

void ServiceTest::StartService(const std::vector<std::string>& environment) {
    std::vector<std::string> variables{"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + m_folder + "/no-bus", "NOTIFY_SOCKET="};
    variables.insert(variables.end(), environment.begin(), environment.end());
    m_service = std::make_unique<ChildProcess>(
        std::vector<std::string>{VRX4620D_PATH, "--port", m_link, "--socket", m_socket, "--config", m_config},
        variables);
    ASSERT_TRUE(m_service->ErrorHas(BOARD_ANSWERS)) << m_service->Errors();
}

int ServiceTest::StopService() {
    m_service->Signal(SIGTERM);
    return m_service->Finish();
}

void ServiceTest::ConnectLibrary() {
    ::setenv("VRX4620_PORT", m_socket.c_str(), 1);
    ASSERT_EQ(Connect(), DEV_OK);
}

}  // namespace vrxd_test
