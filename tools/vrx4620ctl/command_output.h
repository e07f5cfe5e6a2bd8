// What a command prints: plain text, or one JSON object with --json, and the
// failure reports and exit codes shared by all commands.
#pragma once

#include <string>
#include <string_view>

#include "json_value.h"

namespace vrxctl {

inline constexpr int EXIT_SUCCEEDED = 0;
inline constexpr int EXIT_FAILED = 1;     // the board, the link or the library failed
inline constexpr int EXIT_WRONG_USAGE = 2;

// "DEV_ERR_TIMEOUT: the board did not answer within one second"
std::string ResultText(int result_code);
Json ResultJson(int result_code);

class CommandOutput {
public:
    explicit CommandOutput(bool json) : m_json(json) {}

    bool WantsJson() const { return m_json; }
    void PrintLine(const std::string& line) const;
    void PrintJson(const Json& object) const;

    // Each prints the report and returns the exit code to end with.
    int ReportFailure(std::string_view action, int result_code) const;
    int ReportProblem(std::string_view message) const;
    int ReportWrongUsage(std::string_view message, std::string_view usage) const;

private:
    void PrintError(Json error, std::string_view text) const;

    bool m_json;
};

}  // namespace vrxctl
