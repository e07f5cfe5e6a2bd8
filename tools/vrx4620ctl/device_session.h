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

// Whether the board must answer a first, harmless request before the work
// starts: one "does not answer" instead of a time-out for every value.
enum class FirstRequest { Probe, Skip };

// "the board does not answer on PORT", once, as a failure.
int ReportNoAnswer(const CommandOutput& output, const std::string& port);

// True unless a harmless request finds no board: it times out, or the line
// is gone.
bool BoardAnswers();

// Connects, runs `work` and disconnects. A port that cannot be opened is
// reported with the reason (waiting first, up to the --wait time, while
// another program holds it); a board that does not answer, once.
int RunConnected(const CommandOutput& output, const std::function<int()>& work,
                 FirstRequest first = FirstRequest::Probe);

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
