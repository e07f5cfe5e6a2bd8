// The link to the board for the length of one command.
#pragma once

#include <functional>

#include "checked.h"
#include "command_output.h"

namespace vrxctl {

class DeviceSession {
public:
    DeviceSession();
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    bool Connected() const;
    int ConnectResult() const { return m_connect_result; }

private:
    int m_connect_result;
};

// Connects, runs `work` and disconnects; a failed connect is reported with
// the port that could not be opened.
int RunConnected(const CommandOutput& output, const std::function<int()>& work);

// Arguments are checked in full before the link opens: a refusal is reported
// with `usage` and nothing reaches the board.
template <typename Request, typename Work>
int RunChecked(const CommandOutput& output, const Checked<Request>& checked, std::string_view usage, Work work) {
    if (!checked.value) {
        return output.ReportWrongUsage(checked.error, usage);
    }
    return RunConnected(output, [&] { return work(*checked.value); });
}

}  // namespace vrxctl
