// Programs run as children of a test, their output read as it comes: what a
// test waits for is a line of theirs, never a fixed time.
#pragma once

#include "waiting.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vrxtest {

// Lines as they come, from any thread.
class LineBook {
public:
    void Add(const std::string& line);
    // Bytes as a stream brings them: each complete line is added, the rest
    // waits for its newline or for the end.
    void Write(std::string_view bytes);
    void End();  // no line comes after this one; a last line without a newline is added
    // Whether the last line had come within `limit`.
    bool WaitForEnd(std::chrono::milliseconds limit = GUARD) const;
    bool Ended() const;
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
    // What came, byte for byte: a last line without its newline stays so.
    std::string Bytes() const;

private:
    // Waits, with the lock held, until `found` holds or no line can come;
    // whether it held.
    bool Await(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit,
               const std::function<bool()>& found) const;
    int CountLocked(const std::string& text) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_added;
    std::vector<std::string> m_lines;
    std::string m_bytes;
    std::size_t m_line_start = 0;  // where in m_bytes the line still open begins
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
    // Closes its input (Streams::input): the program reads the end of it.
    void EndInput();
    // Sends `signal_number` to it while it has not been reaped.
    void Signal(int signal_number) const;
    // Waits for the exit and for the last of its output; the exit code, 128 +
    // the signal that ended it, or -1 when it did not end within `limit` or
    // never started.
    int Wait(std::chrono::milliseconds limit = GUARD);
    // Whether a signal ended it, as a Wait saw.
    bool EndedBySignal() const;

private:
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
    int m_input = -1;
    LineBook m_output;
    LineBook m_errors;
    std::vector<std::thread> m_readers;
};

}  // namespace vrxtest
