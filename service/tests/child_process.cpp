#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vrxd_test {
namespace {

using Clock = std::chrono::steady_clock;

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// This process's environment with `additions` in force; of two additions of
// one name, the later one.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& additions) {
    std::vector<std::string> result;
    const auto add = [&](const std::string& entry) {
        std::erase_if(result, [&](const std::string& old) { return NameOf(old) == NameOf(entry); });
        result.push_back(entry);
    };
    for (char** entry = environ; *entry; ++entry) add(*entry);
    for (const std::string& entry : additions) add(entry);
    return result;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> words = command;
    std::vector<std::string> variables = EnvironmentWith(environment);
    auto argv = Pointers(words);
    auto envp = Pointers(variables);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (const int fd : {in[0], out[1], err[1]}) ::close(fd);
    m_in = in[1];
    m_out_fd = out[0];
    m_err_fd = err[0];
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    for (const int fd : {m_in, m_out_fd, m_err_fd})
        if (fd >= 0) ::close(fd);
}

// A child that has already ended closed its input: the write then fails with
// EPIPE instead of raising SIGPIPE, which would end the test program.
void ChildProcess::Type(const std::string& line) {
    static const bool pipe_signal_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)pipe_signal_ignored;
    const std::string text = line + "\n";
    (void)!::write(m_in, text.data(), text.size());
}

void ChildProcess::Signal(int signal_number) const {
    if (m_pid > 0) ::kill(m_pid, signal_number);
}

// Reads what has arrived on either pipe within `timeout`; false when both
// have ended.
bool ChildProcess::Collect(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{m_out_fd, POLLIN, 0}, {m_err_fd, POLLIN, 0}};
    if (m_out_fd < 0 && m_err_fd < 0) return false;
    if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return true;
    std::string* targets[2] = {&m_out, &m_err};
    int* fds_owned[2] = {&m_out_fd, &m_err_fd};
    for (int i = 0; i < 2; ++i) {
        if (!fds[i].revents) continue;
        char chunk[4096];
        const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
        if (n > 0) {
            targets[i]->append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(*fds_owned[i]);
            *fds_owned[i] = -1;
        }
    }
    return true;
}

bool ChildProcess::OutputHas(const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (m_out.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !Collect(std::min(left, std::chrono::milliseconds(100)))) return false;
    }
    return true;
}

bool ChildProcess::ErrorHas(const std::string& text, std::chrono::milliseconds limit) {
    return ErrorHasTimes(text, 1, limit);
}

bool ChildProcess::ErrorHasTimes(const std::string& text, int times, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (ErrorCount(text) < times) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !Collect(std::min(left, std::chrono::milliseconds(100)))) return false;
    }
    return true;
}

int ChildProcess::ErrorCount(const std::string& text) {
    int count = 0;
    for (auto at = m_err.find(text); at != std::string::npos; at = m_err.find(text, at + 1)) ++count;
    return count;
}

int ChildProcess::Finish(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Collect(100ms))
        if (Clock::now() > deadline) return -1;
    int status = 0;
    if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid) return -1;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace vrxd_test
