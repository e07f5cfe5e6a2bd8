// The simulated board and the service as processes of their own, in a fresh
// folder, with this process's library connected through the service, and raw
// clients that speak frames on the socket directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_cutter.h"
#include "process_support.h"

namespace vrxdtest {

using Bytes = std::vector<std::uint8_t>;

// The frame of a request with the given kind, code and payload.
Bytes RequestFrame(std::uint8_t kind, std::uint8_t code, const Bytes& payload = {});

// A client that writes and reads the socket's bytes itself.
class RawClient {
public:
    explicit RawClient(const std::string& socket_path);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    bool Send(const Bytes& bytes);
    // The next whole frame that decodes, or nothing within `limit` or at the
    // end of the connection.
    std::optional<vrx::DecodedFrame> Receive(std::chrono::milliseconds limit = GUARD);
    // True once the service has closed this connection.
    bool ClosedByService(std::chrono::milliseconds limit = GUARD);
    void Close();

private:
    int m_fd = -1;
    vrx::FrameCutter m_cutter;
};

// The other end of NOTIFY_SOCKET: what the service tells systemd.
class NotifyListener {
public:
    explicit NotifyListener(const std::string& path);
    ~NotifyListener();
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    // The next message, or nothing within `limit`.
    std::optional<std::string> Next(std::chrono::milliseconds limit = GUARD);

private:
    int m_fd = -1;
};

class ServiceTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void StartBoard();
    // Kills the simulated board as a crash would, with its link gone first.
    void KillBoard();
    // Starts the service and waits until it has heard the board answer.
    void StartService(const std::vector<std::string>& environment = {});
    // Stops the service with SIGTERM; its exit code.
    int StopService();

    // Connects this process's library through the service's socket.
    void ConnectLibrary();

    std::string m_folder;
    std::string m_link;
    std::string m_socket;
    std::string m_config;
    std::unique_ptr<ChildProcess> m_board;
    std::unique_ptr<ChildProcess> m_service;
};

// The service's standard error shows this once the board answered.
inline constexpr const char* BOARD_ANSWERS = "the board answers";

}  // namespace vrxdtest
