#include "tool_process.h"

#include <csignal>

namespace vrxctl_test {
namespace {

constexpr std::chrono::seconds RUN_LIMIT{20};

std::vector<std::string> ToolCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{VRX4620CTL_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

}  // namespace

ToolProcess::ToolProcess(const std::vector<std::string>& arguments)
    : m_child(ToolCommand(arguments), {}, vrxtest::Streams{.errors_apart = true}) {}

ToolResult ToolProcess::SoFar() const { return {-1, m_child.Output().Bytes(), m_child.Errors().Bytes()}; }

bool ToolProcess::ReadUntil(const std::function<bool(const ToolResult&)>& done, std::chrono::milliseconds timeout) {
    const auto closed = [this] { return m_child.Output().Ended() && m_child.Errors().Ended(); };
    vrxtest::WaitUntil([&] { return closed() || done(SoFar()); }, timeout);
    return done(SoFar());
}

ToolResult ToolProcess::Finish() {
    int code = m_child.Wait(RUN_LIMIT);
    if (code < 0) {
        m_child.Signal(SIGKILL);
        code = m_child.Wait();
    }
    ToolResult result = SoFar();
    result.exit_code = m_child.EndedBySignal() ? -1 : code;
    return result;
}

ToolResult RunTool(const std::vector<std::string>& arguments) { return ToolProcess(arguments).Finish(); }

}  // namespace vrxctl_test
