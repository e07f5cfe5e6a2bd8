/*
 * Runs a program as a child and turns its output into lines that a test can wait for. The
 * constructor joins pipes to the child's streams and starts a reader thread for each output pipe;
 * the reader feeds a LineBook until the pipe ends, then marks the book as ended. The mutex and
 * condition variable of a LineBook connect that reader to the waiting test threads, and a wait
 * gives up at its limit or once no more lines can come. Wait reaps the child a single time and
 * keeps its status, which Signal and the destructor rely on.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

extern char** environ;

namespace vrxtest {

void LineBook::Add(const std::string& line) { Write(line + "\n"); }

void LineBook::Write(std::string_view bytes) {
    {
        std::lock_guard lock(m_mutex);
        const std::size_t from = m_bytes.size();
        m_bytes.append(bytes);
        // Only the new bytes are searched, but a line is cut from m_line_start, so pieces join up:
        // "ab" and then "c\nd" add "abc" and leave "d" open.
        for (auto end = m_bytes.find('\n', from); end != std::string::npos; end = m_bytes.find('\n', end + 1)) {
            m_lines.push_back(m_bytes.substr(m_line_start, end - m_line_start));
            m_line_start = end + 1;
        }
    }
    m_added.notify_all();
}

bool LineBook::Await(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds limit,
                     const std::function<bool()>& found) const {
    bool held = false;
    // The condition in found runs before m_ended is looked at, so a match in the last line counts
    // even after the end. With a limit of 0 it is still checked once, which is how Has works.
    m_added.wait_for(lock, limit, [&] { return (held = found()) || m_ended; });
    return held;
}

int LineBook::WaitFor(const std::string& text, std::size_t from, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    int found = -1;
    Await(lock, limit, [&] {
        for (std::size_t i = from; i < m_lines.size(); ++i) {
            if (m_lines[i].find(text) != std::string::npos) {
                found = static_cast<int>(i);
                return true;
            }
        }
        return false;
    });
    return found;
}

int LineBook::CountLocked(const std::string& text) const {
    int count = 0;
    for (const std::string& line : m_lines) {
        for (auto at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) ++count;
    }
    return count;
}

int LineBook::Count(const std::string& text) const {
    std::lock_guard lock(m_mutex);
    return CountLocked(text);
}

bool LineBook::WaitForCount(const std::string& text, int times, std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return Await(lock, limit, [&] { return CountLocked(text) >= times; });
}

void LineBook::End() {
    {
        std::lock_guard lock(m_mutex);
        // Guarded so that output ending in a newline, or no output at all, adds no empty line.
        if (m_line_start < m_bytes.size()) m_lines.push_back(m_bytes.substr(m_line_start));
        m_line_start = m_bytes.size();
        m_ended = true;
    }
    m_added.notify_all();
}

bool LineBook::WaitForEnd(std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_added.wait_for(lock, limit, [this] { return m_ended; });
}

bool LineBook::Ended() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

bool LineBook::Has(const std::string& text) const { return WaitFor(text, 0, 0ms) >= 0; }

std::vector<std::string> LineBook::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::string LineBook::Text() const {
    std::string text;
    for (const std::string& line : Lines()) text += line + "\n";
    return text;
}

std::string LineBook::Bytes() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

namespace {

// A pipe whose ends close with it unless taken.
struct Pipe {
    int ends[2] = {-1, -1};
    bool Open() { return ::pipe2(ends, O_CLOEXEC) == 0; }
    int TakeReadEnd() { return std::exchange(ends[0], -1); }
    int TakeWriteEnd() { return std::exchange(ends[1], -1); }
    ~Pipe() {
        for (const int fd : ends)
            if (fd >= 0) ::close(fd);
    }
};

// A thread that writes what comes from `fd` into `book` until the pipe ends.
std::thread ReadInto(int fd, LineBook& book) {
    return std::thread([fd, &book] {
        char buffer[4096];
        ssize_t count = 0;
        // An interrupted read is tried again; 0 is the end of the pipe, and any other error ends
        // the book too, so no waiter is left hanging.
        while ((count = ::read(fd, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
            if (count > 0) book.Write(std::string_view(buffer, static_cast<std::size_t>(count)));
        }
        book.End();
        ::close(fd);
    });
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::vector<std::string> environment, Streams streams) {
    // With no separate error stream nothing will ever come here; ending the book now keeps Wait
    // from sitting out its limit on it.
    if (!streams.errors_apart) m_errors.End();
    // Their destructors close this process's copies of the child's ends when the constructor
    // returns. Without that the readers would never see the end of the output, as a write end
    // would stay open here.
    Pipe output, errors, input;
    if (!output.Open() || (streams.errors_apart && !errors.Open()) || (streams.input && !input.Open())) return;
    // This process's environment with `environment` in force: a variable
    // given here replaces the inherited one (the first of two is the one read).
    std::vector<std::string> block;
    const auto add = [&block](const std::string& assignment) {
        const std::string name = assignment.substr(0, assignment.find('='));
        // Names are compared up to the '=', so "A=1" followed by "A=2" leaves only "A=2".
        std::erase_if(block, [&](const std::string& old) { return old.substr(0, old.find('=')) == name; });
        block.push_back(assignment);
    };
    for (char** variable = environ; *variable; ++variable) add(*variable);
    for (const std::string& assignment : environment) add(assignment);
    std::vector<char*> envp;
    // These point into the strings of block, which must not change from here until the spawn.
    for (std::string& assignment : block) envp.push_back(assignment.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, output.ends[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, streams.errors_apart ? errors.ends[1] : output.ends[1], STDERR_FILENO);
    if (streams.input) {
        ::posix_spawn_file_actions_adddup2(&actions, input.ends[0], STDIN_FILENO);
    } else {
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (::posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) m_pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    m_input = input.TakeWriteEnd();
    m_readers.push_back(ReadInto(output.TakeReadEnd(), m_output));
    if (streams.errors_apart) m_readers.push_back(ReadInto(errors.TakeReadEnd(), m_errors));
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGTERM);
        Wait();
        if (!m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
        }
    }
    if (m_input >= 0) ::close(m_input);
    // The readers write into the LineBooks, so they must finish before those members are
    // destroyed.
    for (std::thread& reader : m_readers) reader.join();
}

// A child that has already ended closed its input: the write then fails with
// EPIPE, and the SIGPIPE it raises, blocked in this thread meanwhile, is taken
// back instead of ending the test program.
void ChildProcess::Type(const std::string& line) {
    const std::string text = line + "\n";
    sigset_t pipe_signal, before;
    ::sigemptyset(&pipe_signal);
    ::sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    if (::write(m_input, text.data(), text.size()) < 0 && errno == EPIPE) {
        // A zero time-out takes the pending signal without waiting for one.
        const timespec now{};
        ::sigtimedwait(&pipe_signal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void ChildProcess::EndInput() {
    // Leaves -1 behind, so that a second call or the destructor does not close the descriptor
    // again.
    if (m_input >= 0) ::close(std::exchange(m_input, -1));
}

void ChildProcess::Signal(int signal_number) const {
    if (m_pid > 0 && !m_reaped) ::kill(m_pid, signal_number);
}

bool ChildProcess::EndedBySignal() const { return m_reaped && WIFSIGNALED(m_status); }

int ChildProcess::Wait(std::chrono::milliseconds limit) {
    if (m_pid <= 0) return -1;
    if (!m_reaped) {
        // A pidfd becomes readable when the process exits, so poll can wait with a limit, which
        // waitpid cannot; the waitpid below then returns at once.
        const int exited = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        pollfd fd{exited, POLLIN, 0};
        const bool ended = exited >= 0 && ::poll(&fd, 1, static_cast<int>(limit.count())) == 1;
        if (exited >= 0) ::close(exited);
        if (!ended) return -1;
        // From here on the pid may belong to another process, so Signal and the destructor check
        // m_reaped before they send anything.
        m_reaped = ::waitpid(m_pid, &m_status, 0) == m_pid;
        // The pipes may still hold its last words; a program it started that
        // keeps them open only costs the guard.
        m_output.WaitForEnd(limit);
        m_errors.WaitForEnd(limit);
    }
    // For example, a child ended by SIGTERM, signal 15, gives 143.
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
}

}  // namespace vrxtest
