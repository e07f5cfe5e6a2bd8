// What the broker is doing, for the other parts of the service to read (the
// control socket, the metrics): the broker writes as things happen, any
// thread takes a consistent snapshot at any time.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vrxd {

// Why a client's frame never reached the board.
#define VRXD_DROP_REASONS(X)                                    \
    X(Format, "format")             /* not a well-formed frame */ \
    X(Crc, "crc")                   /* the checksum is wrong */   \
    X(Oversized, "oversized")       /* longer than a frame may be */ \
    X(NotARequest, "not_a_request") /* decodes, but is no read or write */

// How a client's valid request ended.
#define VRXD_REQUEST_RESULTS(X)                                           \
    X(Answered, "answered")       /* the board's answer went back */        \
    X(TimedOut, "timed_out")      /* no answer within 1000 ms */            \
    X(Expired, "expired")         /* waited in line past its client's own time-out */ \
    X(PortDown, "port_down")      /* the port was closed */                 \
    X(ClientGone, "client_gone")  /* its client left before the answer */

#define VRXD_ENUM_ENTRY(name, text) name,
enum class DropReason : std::uint8_t { VRXD_DROP_REASONS(VRXD_ENUM_ENTRY) };
enum class RequestResult : std::uint8_t { VRXD_REQUEST_RESULTS(VRXD_ENUM_ENTRY) };
#undef VRXD_ENUM_ENTRY

#define VRXD_COUNT_ENTRY(name, text) +1
inline constexpr std::size_t DROP_REASON_COUNT = 0 VRXD_DROP_REASONS(VRXD_COUNT_ENTRY);
inline constexpr std::size_t REQUEST_RESULT_COUNT = 0 VRXD_REQUEST_RESULTS(VRXD_COUNT_ENTRY);
#undef VRXD_COUNT_ENTRY

// "crc", "timed_out": the names the control socket and the metrics use.
const char* DropReasonName(DropReason reason);
const char* RequestResultName(RequestResult result);

using DropCounts = std::array<std::uint64_t, DROP_REASON_COUNT>;
using ResultCounts = std::array<std::uint64_t, REQUEST_RESULT_COUNT>;

struct ClientInfo {
    std::uint64_t id = 0;  // unique for the service's life
    pid_t pid = 0;         // from the socket's peer credentials
    uid_t uid = 0;
    std::string name;      // the peer's command name
    ResultCounts requests{};
    DropCounts dropped{};
};

// The upper bounds of the answer time histogram's buckets (the metrics').
inline constexpr std::array<std::chrono::microseconds, 10> ANSWER_TIME_BOUNDS{
    std::chrono::microseconds(1000),  std::chrono::microseconds(2000),   std::chrono::microseconds(5000),
    std::chrono::microseconds(10000), std::chrono::microseconds(20000),  std::chrono::microseconds(50000),
    std::chrono::microseconds(100000), std::chrono::microseconds(200000), std::chrono::microseconds(500000),
    std::chrono::microseconds(1000000)};

struct AnswerTimes {
    std::uint64_t count = 0;
    // Answers at most each bound long (not cumulative); longer ones only in `count`.
    std::array<std::uint64_t, ANSWER_TIME_BOUNDS.size()> within{};
    std::chrono::microseconds last{0};
    std::chrono::microseconds total{0};  // over `count` answers
    std::chrono::microseconds longest{0};
};

struct ServiceSnapshot {
    std::string port;
    bool port_open = false;
    bool board_answering = false;  // the board answered within the last few seconds
    std::vector<ClientInfo> clients;
    std::uint64_t clients_served = 0;  // connections accepted since the start
    std::uint64_t clients_cut_off = 0;  // flooders
    ResultCounts requests{};  // every client's, including those gone
    std::map<std::string, ResultCounts> requests_by_name;  // by the clients' command names, gone ones too
    DropCounts dropped{};
    std::uint64_t late_answers = 0;  // answers after their time-out, to nobody
    std::uint64_t board_frames_dropped = 0;  // what the board sent that did not decode
    std::uint64_t events = 0;  // MCU events passed to the clients
    AnswerTimes answer_times;
};

class ServiceState {
public:
    ServiceSnapshot Snapshot() const;
    bool BoardAnswering() const;  // the snapshot's, without copying the rest

    // The broker's side.
    void SetPort(const std::string& port);
    void SetPortOpen(bool open);
    void SetBoardAnswering(bool answering);
    void ClientConnected(std::uint64_t id, pid_t pid, uid_t uid, const std::string& name);
    void ClientGone(std::uint64_t id, bool cut_off);
    void FrameDropped(std::uint64_t client, DropReason reason);
    void RequestFinished(std::uint64_t client, RequestResult result);
    void AnswerTimed(std::chrono::microseconds time);
    void LateAnswer();
    void BoardFrameDropped();
    void EventPassed();

private:
    ClientInfo* Find(std::uint64_t id);

    mutable std::mutex m_lock;
    ServiceSnapshot m_state;
};

}  // namespace vrxd
