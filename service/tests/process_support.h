// What the service's tests need around it: lines to wait for (a log, a
// program's output), programs run as children with their output read line by
// line, and a private D-Bus with the fake logind on it, never the machine's
// system bus.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vrxdtest {

using namespace std::chrono_literals;
// Only a guard: every wait ends at what it waits for. Long enough for a
// sanitized build on a busy machine; only a fault waits it out.
constexpr auto GUARD = 30s;

// Lines as they come, from any thread.
class LineBook {
public:
    void Add(const std::string& line);
    void End();  // no line comes after this one
    // Whether the last line had come within `limit`.
    bool WaitForEnd(std::chrono::milliseconds limit = GUARD) const;
    // The index of the first line from `from` on that contains `text`; -1 when
    // none came within `limit` or before the end.
    int WaitFor(const std::string& text, std::size_t from = 0, std::chrono::milliseconds limit = GUARD) const;
    bool Has(const std::string& text) const;
    // How often `text` occurs in the lines so far.
    int Count(const std::string& text) const;
    // Whether `text` had occurred `times` times within `limit`, before the end.
    bool WaitForCount(const std::string& text, int times, std::chrono::milliseconds limit = GUARD) const;
    std::vector<std::string> Lines() const;
    std::string Text() const;  // every line, for failure messages

private:
    // Waits, with the lock held, until `found` holds or no line can come;
    // whether it held.
    bool Await(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit,
               const std::function<bool()>& found) const;
    int CountLocked(const std::string& text) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_added;
    std::vector<std::string> m_lines;
    bool m_ended = false;
};

// How a child's standard streams are joined to the test: by default its input
// is /dev/null and its error goes with its output into Output().
struct Streams {
    bool input = false;          // its input on a pipe, written with Type
    bool errors_apart = false;   // its error in Errors(), apart from its output
};

// A program with its standard output and error collected into LineBooks.
class ChildProcess {
public:
    // `environment` entries "NAME=value" are added to this process's, each
    // in place of a variable of the same name.
    ChildProcess(std::vector<std::string> argv, std::vector<std::string> environment = {}, Streams streams = {});
    ~ChildProcess();  // SIGTERM, then waits; the guard passed, SIGKILL
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    const LineBook& Output() const { return m_output; }
    // Its standard error when kept apart; else empty, and its error is in Output().
    const LineBook& Errors() const { return m_errors; }
    // Writes `line` and a newline to its input (Streams::input); a child that
    // has ended loses it.
    void Type(const std::string& line);
    // Waits for the exit and for the last of its output; the exit code, 128 +
    // the signal that ended it, or -1 when it did not end within `limit` or
    // never started.
    int Wait(std::chrono::milliseconds limit = GUARD);

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
    int m_input = -1;
    LineBook m_output;
    LineBook m_errors;
    std::vector<std::thread> m_readers;
};

// A dbus-daemon of the test's own (its own configuration, a socket in a
// temporary folder) and the fake logind on it; DBUS_SYSTEM_BUS_ADDRESS
// points there while it lives.
class PrivateBus {
public:
    explicit PrivateBus(std::vector<std::string> fake_logind_arguments = {});
    ~PrivateBus();

    bool Ready() const { return m_ready; }
    const std::string& Address() const { return m_address; }
    const LineBook& Logind() const { return m_logind->Output(); }
    // Stops the fake logind and starts a new one on the same bus; false when it does not come up.
    bool RestartLogind();

private:
    std::string m_directory;
    std::string m_address;
    std::unique_ptr<ChildProcess> m_daemon;
    std::unique_ptr<ChildProcess> m_logind;
    std::vector<std::string> m_logind_arguments;
    bool m_ready = false;
};

// The one line the service's control socket at `path` answers to `request`;
// "" when it cannot be reached or closes first.
std::string AskControlSocket(const std::string& path, const std::string& request);

// Checks `condition` every few milliseconds until it holds (true) or the guard passes (false).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = GUARD);

// A TCP port on 127.0.0.1 that nobody listens on now (the kernel's pick).
int FreePort();

// A fresh temporary directory, removed with everything in it by RemoveTree.
std::string MakeTemporaryDirectory();
void RemoveTree(const std::string& path);
void WriteFile(const std::string& path, const std::string& text, bool executable = false);
std::string ReadWholeFile(const std::string& path);

}  // namespace vrxdtest
