#include "client_connection.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vrxd {

std::size_t RebuildFrame(std::span<const std::uint8_t> body, std::uint8_t* out) {
    out[0] = vrx::FRAME_START;
    std::copy(body.begin(), body.end(), out + 1);
    out[body.size() + 1] = vrx::FRAME_END;
    return body.size() + 2;
}

bool IsRequest(const vrx::DecodedFrame& frame) {
    return frame.group == vrx::GROUP_MAIN && (frame.kind == vrx::KIND_GET || frame.kind == vrx::KIND_SET);
}

namespace {

std::optional<DropReason> DropReasonOf(int cut_result) {
    switch (cut_result) {
        case vrx::DEV_ERR_FRAME_FORMAT: return DropReason::Format;
        case vrx::DEV_ERR_FRAME_CRC: return DropReason::Crc;
        case vrx::DEV_ERR_RECEIVE_OVERFLOW: return DropReason::Oversized;
        default: return std::nullopt;
    }
}

}  // namespace

ClientConnection::ClientConnection(int fd, std::uint64_t id) : m_fd(fd), m_id(id) { ReadPeer(); }

ClientConnection::~ClientConnection() { ::close(m_fd); }

// Who the client is, for the log and the status: its process and command.
void ClientConnection::ReadPeer() {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return;
    m_pid = peer.pid;
    m_uid = peer.uid;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(peer.pid));
    const int comm = ::open(path, O_RDONLY | O_CLOEXEC);
    if (comm < 0) return;
    char name[64] = {};
    const ssize_t n = ::read(comm, name, sizeof name - 1);
    ::close(comm);
    if (n > 0) m_name.assign(name, static_cast<std::size_t>(n) - (name[n - 1] == '\n' ? 1 : 0));
}

Intake ClientConnection::Take(std::uint8_t byte, vrx::DecodedFrame& frame, bool port_open, std::uint64_t& next_ticket,
                              std::chrono::steady_clock::time_point now) {
    const int cut_result = m_cutter.Feed(byte, frame);
    if (cut_result == 0) return {};
    if (const auto reason = DropReasonOf(cut_result)) return {IntakeKind::Dropped, *reason};
    if (!IsRequest(frame)) return {IntakeKind::Dropped, DropReason::NotARequest};
    if (!port_open) return {IntakeKind::PortDown};
    if (!Enqueue(next_ticket++, now, frame, m_cutter.Body())) return {IntakeKind::Flooded};
    return {IntakeKind::Queued};
}

bool ClientConnection::Enqueue(std::uint64_t ticket, std::chrono::steady_clock::time_point now,
                               const vrx::DecodedFrame& frame, std::span<const std::uint8_t> body) {
    if (m_queued == REQUEST_QUEUE_LIMIT) return false;
    QueuedRequest& request = m_queue[(m_head + m_queued) % REQUEST_QUEUE_LIMIT];
    request.ticket = ticket;
    request.arrived = now;
    request.header = {frame.group, frame.kind, frame.command};
    request.length = RebuildFrame(body, request.frame.data());
    ++m_queued;
    return true;
}

void ClientConnection::PopFront() {
    if (m_queued == 0) return;
    m_head = (m_head + 1) % REQUEST_QUEUE_LIMIT;
    --m_queued;
}

bool ClientConnection::Send(const std::uint8_t* bytes, std::size_t count) {
    if (!Flush()) return false;
    if (m_out_count == 0) {
        const ssize_t n = ::send(m_fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto sent = static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        bytes += sent;
        count -= sent;
    }
    if (count > OUTBOX_CAPACITY - m_out_count) return false;
    for (std::size_t i = 0; i < count; ++i) m_outbox[(m_out_start + m_out_count + i) % OUTBOX_CAPACITY] = bytes[i];
    m_out_count += count;
    return true;
}

bool ClientConnection::Flush() {
    while (m_out_count > 0) {
        const std::size_t run = std::min(m_out_count, OUTBOX_CAPACITY - m_out_start);
        const ssize_t n = ::send(m_fd, m_outbox.data() + m_out_start, run, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        m_out_start = (m_out_start + static_cast<std::size_t>(n)) % OUTBOX_CAPACITY;
        m_out_count -= static_cast<std::size_t>(n);
    }
    m_out_start = 0;
    return true;
}

}  // namespace vrxd
