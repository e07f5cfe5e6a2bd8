// Runs the vrx4620ctl binary as a child process with its standard output and
// standard error in pipes.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vrxctl_test {

struct ToolResult {
    int exit_code = -1;  // -1: ended by a signal, or not ended
    std::string out;
    std::string err;
};

class ToolProcess {
public:
    explicit ToolProcess(const std::vector<std::string>& arguments);
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // Reads output until `done` holds for what has arrived, the child closes
    // both pipes, or the time is up; returns whether `done` held.
    bool ReadUntil(const std::function<bool(const ToolResult&)>& done, std::chrono::milliseconds timeout);
    void Signal(int signal_number) const;
    // Reads the rest of the output and reaps the child.
    ToolResult Finish();

private:
    bool ReadAvailable(std::chrono::milliseconds timeout);

    int m_pid = -1;
    int m_out_fd = -1;
    int m_err_fd = -1;
    ToolResult m_result;
};

// Runs the tool to its end.
ToolResult RunTool(const std::vector<std::string>& arguments);

}  // namespace vrxctl_test
