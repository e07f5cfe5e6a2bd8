// One client of the board socket: the frames it sent that wait for the wire,
// in a bounded queue, and what goes back to it, in a bounded outbox. A
// client that overfills either is cut off; nothing it does reaches the
// others.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <sys/types.h>

#include "frame_cutter.h"
#include "service_state.h"

namespace vrxd {

// The library sends one request and waits for its answer; a client with more
// than this many in line is flooding.
inline constexpr std::size_t REQUEST_QUEUE_LIMIT = 8;
// Events and answers a client has not read yet.
inline constexpr std::size_t OUTBOX_CAPACITY = 16384;
// A frame as it travels: start byte, escaped body, end byte.
inline constexpr std::size_t MAX_FRAME_BYTES = vrx::RECEIVE_BUFFER_SIZE + 2;

struct QueuedRequest {
    std::uint64_t ticket = 0;  // the order of arrival across all clients
    std::chrono::steady_clock::time_point arrived{};
    vrx::MessageHeader header{};
    std::size_t length = 0;
    std::array<std::uint8_t, MAX_FRAME_BYTES> frame{};
};

// F1, the escaped body as it came, F2: a frame passed on byte for byte.
std::size_t RebuildFrame(std::span<const std::uint8_t> body, std::uint8_t* out);

// A read or a write of the board: what a client may send, and what answers it.
bool IsRequest(const vrx::DecodedFrame& frame);

// What one byte of a client's stream came to.
enum class IntakeKind {
    Pending,   // the frame goes on, or the byte was outside any
    Dropped,   // a frame that never reaches the board, for `reason`
    PortDown,  // a request, refused as the port is closed
    Queued,    // a request, in line for the board
    Flooded,   // a request beyond the line's limit: the client is to be cut off
};

struct Intake {
    IntakeKind kind = IntakeKind::Pending;
    DropReason reason{};  // when Dropped
};

class ClientConnection {
public:
    ClientConnection(int fd, std::uint64_t id);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    int Fd() const { return m_fd; }
    std::uint64_t Id() const { return m_id; }
    pid_t Pid() const { return m_pid; }
    uid_t Uid() const { return m_uid; }
    const std::string& Name() const { return m_name; }

    // Cuts the byte into the client's frame (`frame` is scratch); a whole
    // request goes in line, with the next ticket, while the port is open.
    Intake Take(std::uint8_t byte, vrx::DecodedFrame& frame, bool port_open, std::uint64_t& next_ticket,
                std::chrono::steady_clock::time_point now);

    // False when the queue is full.
    bool Enqueue(std::uint64_t ticket, std::chrono::steady_clock::time_point now, const vrx::DecodedFrame& frame,
                 std::span<const std::uint8_t> body);
    const QueuedRequest* Front() const { return m_queued ? &m_queue[m_head] : nullptr; }
    void PopFront();
    std::size_t Queued() const { return m_queued; }

    // Sends what the socket takes now and keeps the rest. False when the
    // outbox cannot hold it or the socket failed.
    bool Send(const std::uint8_t* bytes, std::size_t count);
    // Sends what waits in the outbox. False when the socket failed.
    bool Flush();
    bool WantsToWrite() const { return m_out_count > 0; }

private:
    void ReadPeer();

    int m_fd;
    std::uint64_t m_id;
    pid_t m_pid = 0;
    uid_t m_uid = 0;
    std::string m_name;
    vrx::FrameCutter m_cutter;

    std::array<QueuedRequest, REQUEST_QUEUE_LIMIT> m_queue{};
    std::size_t m_head = 0;
    std::size_t m_queued = 0;

    std::array<std::uint8_t, OUTBOX_CAPACITY> m_outbox{};
    std::size_t m_out_start = 0;
    std::size_t m_out_count = 0;
};

}  // namespace vrxd
