#include "process_support.h"

#include "support/trace_file.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace vrxdtest {

PrivateBus::PrivateBus(std::vector<std::string> fake_logind_arguments) : m_directory(MakeTemporaryDirectory()) {
    const std::string config = m_directory + "/bus.conf";
    WriteFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>session</type>\n"
              "  <listen>unix:path=" + m_directory + "/bus</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
              "  <policy context=\"default\">\n"
              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "    <allow eavesdrop=\"true\"/>\n"
              "    <allow own=\"*\"/>\n"
              "  </policy>\n"
              "</busconfig>\n");
    m_daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"});
    const int line = m_daemon->Output().WaitFor("unix:");
    if (line < 0) return;
    m_address = m_daemon->Output().Lines()[static_cast<std::size_t>(line)];
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
    m_logind_arguments = std::move(fake_logind_arguments);
    m_ready = RestartLogind();
}

bool PrivateBus::RestartLogind() {
    m_logind.reset();
    std::vector<std::string> argv{FAKE_LOGIND_PATH};
    argv.insert(argv.end(), m_logind_arguments.begin(), m_logind_arguments.end());
    m_logind = std::make_unique<ChildProcess>(argv);
    return m_logind->Output().WaitFor("ready") >= 0;
}

PrivateBus::~PrivateBus() {
    m_logind.reset();
    m_daemon.reset();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    RemoveTree(m_directory);
}

std::string AskControlSocket(const std::string& path, const std::string& request) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    std::string answer;
    const std::string line = request + "\n";
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        char buffer[4096];
        ssize_t count;
        while (answer.find('\n') == std::string::npos && (count = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(fd);
    return answer.find('\n') == std::string::npos ? "" : answer.substr(0, answer.find('\n'));
}

std::string MakeTemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vrx4620d-test-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

void RemoveTree(const std::string& path) {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

void WriteFile(const std::string& path, const std::string& text, bool executable) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), executable ? 0755 : 0644);
}

std::string ReadWholeFile(const std::string& path) { return vrxtest::ReadFile(path); }

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

}  // namespace vrxdtest
