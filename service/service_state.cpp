#include "service_state.h"

#include <algorithm>

namespace vrxd {
namespace {

#define VRXD_NAME_ENTRY(name, text) text,
constexpr std::array<const char*, DROP_REASON_COUNT> DROP_REASON_NAMES = {VRXD_DROP_REASONS(VRXD_NAME_ENTRY)};
constexpr std::array<const char*, REQUEST_RESULT_COUNT> REQUEST_RESULT_NAMES = {
    VRXD_REQUEST_RESULTS(VRXD_NAME_ENTRY)};
#undef VRXD_NAME_ENTRY

}  // namespace

const char* DropReasonName(DropReason reason) { return DROP_REASON_NAMES[static_cast<std::size_t>(reason)]; }
const char* RequestResultName(RequestResult result) {
    return REQUEST_RESULT_NAMES[static_cast<std::size_t>(result)];
}

ServiceSnapshot ServiceState::Snapshot() const {
    const std::lock_guard lock(m_lock);
    return m_state;
}

bool ServiceState::BoardAnswering() const {
    const std::lock_guard lock(m_lock);
    return m_state.board_answering;
}

void ServiceState::SetPort(const std::string& port) {
    const std::lock_guard lock(m_lock);
    m_state.port = port;
}

void ServiceState::SetPortOpen(bool open) {
    const std::lock_guard lock(m_lock);
    m_state.port_open = open;
    if (!open) m_state.board_answering = false;
}

void ServiceState::SetBoardAnswering(bool answering) {
    const std::lock_guard lock(m_lock);
    m_state.board_answering = answering;
}

void ServiceState::ClientConnected(std::uint64_t id, pid_t pid, uid_t uid, const std::string& name) {
    const std::lock_guard lock(m_lock);
    ClientInfo client;
    client.id = id;
    client.pid = pid;
    client.uid = uid;
    client.name = name;
    m_state.clients.push_back(std::move(client));
    ++m_state.clients_served;
}

void ServiceState::ClientGone(std::uint64_t id, bool cut_off) {
    const std::lock_guard lock(m_lock);
    std::erase_if(m_state.clients, [id](const ClientInfo& client) { return client.id == id; });
    if (cut_off) ++m_state.clients_cut_off;
}

void ServiceState::FrameDropped(std::uint64_t client, DropReason reason) {
    const std::lock_guard lock(m_lock);
    const auto index = static_cast<std::size_t>(reason);
    ++m_state.dropped[index];
    if (ClientInfo* info = Find(client)) ++info->dropped[index];
}

void ServiceState::RequestFinished(std::uint64_t client, RequestResult result) {
    const std::lock_guard lock(m_lock);
    const auto index = static_cast<std::size_t>(result);
    ++m_state.requests[index];
    if (ClientInfo* info = Find(client)) {
        ++info->requests[index];
        ++m_state.requests_by_name[info->name][index];
    }
}

void ServiceState::AnswerTimed(std::chrono::microseconds time) {
    const std::lock_guard lock(m_lock);
    AnswerTimes& times = m_state.answer_times;
    ++times.count;
    times.last = time;
    times.total += time;
    times.longest = std::max(times.longest, time);
    const auto bucket = std::lower_bound(ANSWER_TIME_BOUNDS.begin(), ANSWER_TIME_BOUNDS.end(), time);
    if (bucket != ANSWER_TIME_BOUNDS.end()) ++times.within[static_cast<std::size_t>(bucket - ANSWER_TIME_BOUNDS.begin())];
}

void ServiceState::LateAnswer() {
    const std::lock_guard lock(m_lock);
    ++m_state.late_answers;
}

void ServiceState::BoardFrameDropped() {
    const std::lock_guard lock(m_lock);
    ++m_state.board_frames_dropped;
}

void ServiceState::EventPassed() {
    const std::lock_guard lock(m_lock);
    ++m_state.events;
}

ClientInfo* ServiceState::Find(std::uint64_t id) {
    const auto found =
        std::find_if(m_state.clients.begin(), m_state.clients.end(), [id](const ClientInfo& c) { return c.id == id; });
    return found == m_state.clients.end() ? nullptr : &*found;
}

}  // namespace vrxd
