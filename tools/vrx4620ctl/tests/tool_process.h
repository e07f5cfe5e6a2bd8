// Runs the vrx4620ctl binary as a child process, its standard output and
// standard error kept apart, byte for byte.
#pragma once

#include "support/child_process.h"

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

    bool Started() const { return m_child.Started(); }
    // Waits until `done` holds for what has arrived, the child closes both
    // streams, or the time is up; returns whether `done` held.
    bool ReadUntil(const std::function<bool(const ToolResult&)>& done, std::chrono::milliseconds timeout);
    void Signal(int signal_number) const { m_child.Signal(signal_number); }
    // Waits for the rest of the output and for the end; a tool still running
    // at the guard is killed.
    ToolResult Finish();

private:
    ToolResult SoFar() const;

    vrxtest::ChildProcess m_child;
};

// Runs the tool to its end.
ToolResult RunTool(const std::vector<std::string>& arguments);

}  // namespace vrxctl_test
