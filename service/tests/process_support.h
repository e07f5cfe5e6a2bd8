// What the service's tests need around it, beside the child processes of
// every test area: a private D-Bus with the fake logind on it, never the
// machine's system bus, its control socket, free ports and scratch folders.
#pragma once

#include "support/child_process.h"

#include <memory>
#include <string>
#include <vector>

namespace vrxdtest {

// The child processes and the waits of every test area, under the names the
// service's tests use.
using vrxtest::ChildProcess;
using vrxtest::GUARD;
using vrxtest::LineBook;
using vrxtest::Streams;
using vrxtest::WaitUntil;
using namespace std::chrono_literals;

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

// A TCP port on 127.0.0.1 that nobody listens on now (the kernel's pick).
int FreePort();

// A fresh temporary directory, removed with everything in it by RemoveTree.
std::string MakeTemporaryDirectory();
void RemoveTree(const std::string& path);
void WriteFile(const std::string& path, const std::string& text, bool executable = false);
std::string ReadWholeFile(const std::string& path);

}  // namespace vrxdtest
