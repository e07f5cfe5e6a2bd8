// A program run as a child process for the service's tests: its standard
// input on a pipe, its standard output and error collected, and waits that
// end on what it says, never on a fixed sleep.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vrxd_test {

using namespace std::chrono_literals;

// Long enough for a sanitized build on a busy machine; only a fault waits it out.
inline constexpr auto PATIENCE = 30s;

class ChildProcess {
public:
    // `environment` entries ("NAME=value") are added to this process's own.
    ChildProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    void Type(const std::string& line);
    void Signal(int signal_number) const;

    // Whether standard output or standard error came to hold `text`, counted
    // from the start.
    bool OutputHas(const std::string& text, std::chrono::milliseconds limit = PATIENCE);
    bool ErrorHas(const std::string& text, std::chrono::milliseconds limit = PATIENCE);
    // Whether standard error came to hold `text` at least `times` times.
    bool ErrorHasTimes(const std::string& text, int times, std::chrono::milliseconds limit = PATIENCE);
    // How often `text` occurs in standard error so far.
    int ErrorCount(const std::string& text);
    const std::string& Output() const { return m_out; }
    const std::string& Errors() const { return m_err; }

    // Reaps it: its exit code, 128 + the signal that ended it, or -1 when it
    // did not end in time.
    int Finish(std::chrono::milliseconds limit = PATIENCE);

private:
    bool Collect(std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out_fd = -1;
    int m_err_fd = -1;
    std::string m_out;
    std::string m_err;
};

}  // namespace vrxd_test
