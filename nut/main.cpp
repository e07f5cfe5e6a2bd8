// vrx4620: the NUT driver of the VRX4620 board. Started by upsdrvctl as
// "vrx4620 -a NAME"; serves the board to upsd on NUT's driver socket.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "driver.h"
#include "stop_signals.h"

namespace {

using namespace vrxnut;

constexpr int EXIT_USAGE = 1;  // NUT's drivers end with EXIT_FAILURE for every refusal

bool g_in_background = false;

void Log(const std::string& line) {
    if (g_in_background) {
        ::syslog(LOG_NOTICE, "%s", line.c_str());
    } else {
        std::cerr << "vrx4620: " << line << std::endl;
    }
}

int Refuse(const std::string& why) {
    Log(why);
    return EXIT_USAGE;
}

// Started as root, the driver becomes `user` (with that user's groups, such as
// vrx4620 for the board service's socket) before it opens anything.
bool DropPrivileges(const DriverSettings& settings, bool user_given, std::string& error) {
    if (::geteuid() != 0 || settings.user.empty() || settings.user == "root") return true;
    const passwd* entry = ::getpwnam(settings.user.c_str());
    if (entry == nullptr) {
        if (!user_given) return true;  // no "nut" user on this system: stay
        error = "no user " + settings.user;
        return false;
    }
    if (::initgroups(entry->pw_name, entry->pw_gid) != 0 || ::setgid(entry->pw_gid) != 0 ||
        ::setuid(entry->pw_uid) != 0) {
        error = "cannot become " + settings.user + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool SocketGroup(const DriverSettings& settings, gid_t& group, std::string& error) {
    group = static_cast<gid_t>(-1);
    if (settings.group.empty()) return true;
    const struct group* entry = ::getgrnam(settings.group.c_str());
    if (entry == nullptr) {
        error = "no group " + settings.group;
        return false;
    }
    group = entry->gr_gid;
    return true;
}

int Serve(const CommandLine& line, const DriverSettings& settings) {
    // Before any thread starts, so that the library's threads never take them.
    const vrx::runtime::StopSignals stops({SIGQUIT});
    if (!stops.Valid()) return Refuse(std::string("the stop signals: ") + std::strerror(stops.Error()));
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);  // upsdrvctl's reload: ups.conf's changes take a restart here

    std::string error;
    gid_t group{};
    if (!SocketGroup(settings, group, error) || !DropPrivileges(settings, !line.user.empty(), error)) {
        return Refuse(error);
    }
    std::unique_ptr<DriverSocket> socket = DriverSocket::Listen(SocketPath(settings), group, error);
    if (!socket) return Refuse(error);

    const bool foreground = line.backgrounding == Backgrounding::Foreground ||
                            (line.backgrounding == Backgrounding::Default && line.debug > 0);
    // In the background, the parent returns once the child has written its pid
    // file, so that upsdrvctl finds the driver running when it goes on.
    int ready[2] = {-1, -1};
    if (!foreground) {
        if (::pipe2(ready, O_CLOEXEC) != 0) return Refuse(std::string("pipe: ") + std::strerror(errno));
        const pid_t child = ::fork();
        if (child < 0) return Refuse(std::string("fork: ") + std::strerror(errno));
        if (child > 0) {
            ::close(ready[1]);
            char byte = 0;
            const bool started = ::read(ready[0], &byte, 1) == 1;
            std::_Exit(started ? EXIT_SUCCESS : EXIT_FAILURE);
        }
        ::close(ready[0]);
        ::setsid();
    }
    const std::string pid_path = PidPath(settings);
    {
        std::ofstream pid_file(pid_path, std::ios::trunc);
        pid_file << ::getpid() << "\n";
        if (!pid_file) return Refuse(pid_path + ": cannot write the pid file");
    }
    const vrx::runtime::WakeEvent wake;
    if (!wake.Valid()) return Refuse(std::string("the alarms' wake: ") + std::strerror(errno));
    Log("serving " + settings.name + " on " + SocketPath(settings) + " from the board at " + settings.port);
    if (!foreground) {
        g_in_background = true;
        ::openlog("vrx4620", LOG_PID, LOG_DAEMON);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
        const char byte = 1;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &byte, 1);
        ::close(ready[1]);
    }
    {
        Driver driver(settings, std::move(socket), wake, Log, line.debug);
        driver.Refresh();
        driver.Run(stops.Fd());
    }
    ::unlink(pid_path.c_str());
    Log("stopped");
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.line) {
        std::cerr << "vrx4620: " << parsed.error << "\n" << UsageText();
        return EXIT_USAGE;
    }
    const CommandLine& line = *parsed.line;
    if (line.mode == Mode::Help) {
        std::cout << UsageText();
        return EXIT_SUCCESS;
    }
    if (line.mode == Mode::Version) {
        std::cout << "Network UPS Tools driver vrx4620 " << VRX4620_NUT_VERSION << " (VRX4620 board)\n";
        return EXIT_SUCCESS;
    }
    const std::string conf_path = ConfPath() + "/ups.conf";
    const ParsedUpsConf conf = ReadUpsConf(conf_path);
    if (!conf.conf) return Refuse(conf.error);
    const ParsedSettings settings = ResolveSettings(line, *conf.conf);
    if (!settings.settings) return Refuse(conf_path + ": " + settings.error);
    if (line.mode == Mode::KillPower) {
        return Refuse("-k does nothing: vrx4620d carries out the power policy, and the MCU cuts the power itself "
                      "after its delay-off once the computer is down");
    }
    return Serve(line, *settings.settings);
}
