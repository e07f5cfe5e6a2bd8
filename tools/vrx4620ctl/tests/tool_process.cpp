#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace vrxctl_test {
namespace {

constexpr std::chrono::seconds RUN_LIMIT{20};

struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

Pipe MakePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    return {ends[0], ends[1]};
}

void CloseIfOpen(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

ToolProcess::ToolProcess(const std::vector<std::string>& arguments) {
    Pipe out = MakePipe();
    Pipe err = MakePipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);
    std::vector<char*> argv;
    std::string program = VRX4620CTL_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (out.read_end >= 0 && err.read_end >= 0 &&
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        m_pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    CloseIfOpen(out.write_end);
    CloseIfOpen(err.write_end);
    m_out_fd = out.read_end;
    m_err_fd = err.read_end;
}

ToolProcess::~ToolProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    CloseIfOpen(m_out_fd);
    CloseIfOpen(m_err_fd);
}

bool ToolProcess::ReadAvailable(std::chrono::milliseconds timeout) {
    std::array<pollfd, 2> fds{{{m_out_fd, POLLIN, 0}, {m_err_fd, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&m_result.out, &m_result.err};
    std::array<int*, 2> owners{&m_out_fd, &m_err_fd};
    if (m_out_fd < 0 && m_err_fd < 0) {
        return false;
    }
    int ready = poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
    if (ready <= 0) {
        return ready < 0 && errno == EINTR;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        char buffer[4096];
        ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
        if (count > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(count));
        } else {
            CloseIfOpen(*owners[i]);
        }
    }
    return true;
}

bool ToolProcess::ReadUntil(const std::function<bool(const ToolResult&)>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(m_result)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !ReadAvailable(left)) {
            return done(m_result);
        }
    }
    return true;
}

void ToolProcess::Signal(int signal_number) const {
    if (m_pid > 0) {
        kill(m_pid, signal_number);
    }
}

ToolResult ToolProcess::Finish() {
    ReadUntil([](const ToolResult&) { return false; }, RUN_LIMIT);
    bool still_writing = m_out_fd >= 0 || m_err_fd >= 0;
    if (still_writing) {
        Signal(SIGKILL);
    }
    if (m_pid > 0) {
        int status = 0;
        if (waitpid(m_pid, &status, 0) == m_pid && WIFEXITED(status)) {
            m_result.exit_code = WEXITSTATUS(status);
        }
        m_pid = -1;
    }
    return m_result;
}

ToolResult RunTool(const std::vector<std::string>& arguments) {
    ToolProcess tool(arguments);
    return tool.Finish();
}

}  // namespace vrxctl_test
