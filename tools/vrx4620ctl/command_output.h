// What a command prints: plain text, or one JSON object with --json, and the
// failure reports and exit codes shared by all commands.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "json_value.h"

namespace vrxctl {

inline constexpr int EXIT_SUCCEEDED = 0;

// Why a command failed. Each kind has its own exit status and a stable name
// (the "name" of the JSON error object), so that scripts can tell them apart.
enum class Failure {
    RequestFailed,
    WrongUsage,
    NoSuchDevice,
    NotSerialDevice,
    PermissionDenied,
    PortInUse,
    PortError,
    NoAnswer,
    BoardLost,
    NotFound,
    ServiceNotRunning,
    BadFile,
    CompareFailed,
    CheckFailed,
};

struct FailureKind {
    Failure failure;
    int exit_status;
    std::string_view name;
    std::string_view meaning;  // for --help and the manual
};

inline constexpr std::array FAILURE_KINDS{
    FailureKind{Failure::RequestFailed, 1, "request_failed",
                "the board refused a request or the library failed (the result code is named)"},
    FailureKind{Failure::WrongUsage, 2, "usage", "wrong command, setting or arguments"},
    FailureKind{Failure::NoSuchDevice, 3, "no_such_device", "the serial port does not exist"},
    FailureKind{Failure::NotSerialDevice, 4, "not_a_serial_device", "the port is not a serial device"},
    FailureKind{Failure::PermissionDenied, 5, "permission_denied", "no permission to open the port"},
    FailureKind{Failure::PortInUse, 6, "port_in_use", "another program holds the port"},
    FailureKind{Failure::PortError, 7, "port_error", "the port could not be opened for another reason"},
    FailureKind{Failure::NoAnswer, 8, "no_answer", "the board does not answer on the port"},
    FailureKind{Failure::BoardLost, 9, "board_lost", "monitor: the board stopped answering"},
    FailureKind{Failure::NotFound, 10, "not_found", "bios: the SMBIOS table holds no BIOS version"},
    FailureKind{Failure::ServiceNotRunning, 11, "service_not_running",
                "the board service vrx4620d is not running (nothing listens on its socket)"},
    FailureKind{Failure::BadFile, 12, "bad_file",
                "config: the settings file cannot be read, or holds an unknown setting, a bad value or a duplicate"},
    FailureKind{Failure::CompareFailed, 13, "compare_failed",
                "config diff: a setting could not be read from the board (1 means that the board differs)"},
    FailureKind{Failure::CheckFailed, 14, "check_failed", "doctor: at least one check failed"},
};

constexpr const FailureKind& KindOf(Failure failure) {
    for (const FailureKind& kind : FAILURE_KINDS)
        if (kind.failure == failure) return kind;
    return FAILURE_KINDS[0];
}

constexpr int ExitStatus(Failure failure) { return KindOf(failure).exit_status; }

inline constexpr int EXIT_FAILED = ExitStatus(Failure::RequestFailed);
inline constexpr int EXIT_WRONG_USAGE = ExitStatus(Failure::WrongUsage);

// "Exit status:" and a line for each status with its name and meaning: what
// --help shows.
std::string ExitStatusHelp();

// "DEV_ERR_TIMEOUT: the board did not answer within one second"
std::string ResultText(int result_code);
Json ResultJson(int result_code);

// The member "error" of what --json prints for a failure: code (the exit
// status), name and message, and `details` beside them.
Json ErrorJson(Failure failure, std::string_view message, const Json& details = Json::object());
// The same for a request the board or the library failed; it names the
// request ("action") and the library's result code ("result").
Json RequestFailureJson(std::string_view action, int result_code);

class CommandOutput {
public:
    explicit CommandOutput(bool json) : m_json(json) {}

    bool WantsJson() const { return m_json; }
    void PrintLine(const std::string& line) const;
    void PrintJson(const Json& object) const;

    // Each prints the report (standard error, or with --json one error
    // object on standard output) and returns the exit status to end with.
    int ReportFailure(std::string_view action, int result_code) const;
    // `details` adds members to the JSON error object.
    int Report(Failure failure, std::string_view message, const Json& details = Json::object()) const;
    int ReportWrongUsage(std::string_view message, std::string_view usage) const;

private:
    int ReportError(const Json& error) const;

    bool m_json;
};

}  // namespace vrxctl
