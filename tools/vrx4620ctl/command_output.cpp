#include "command_output.h"

#include <iostream>

#include "result_codes.h"

namespace vrxctl {

std::string ResultText(int result_code) {
    ResultDescription description = DescribeResult(result_code);
    return description.name + ": " + description.sentence;
}

Json ResultJson(int result_code) {
    ResultDescription description = DescribeResult(result_code);
    return {{"code", result_code}, {"name", description.name}, {"message", description.sentence}};
}

void CommandOutput::PrintLine(const std::string& line) const { std::cout << line << '\n' << std::flush; }

void CommandOutput::PrintJson(const Json& object) const {
    std::cout << object.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n' << std::flush;
}

std::string ExitStatusHelp() {
    std::string help = "Exit status:\n  0   success\n";
    for (const FailureKind& kind : FAILURE_KINDS) {
        std::string status = std::to_string(kind.exit_status);
        help += "  " + status + std::string(4 - status.size(), ' ') + std::string(kind.name) + ": " +
                std::string(kind.meaning) + "\n";
    }
    return help;
}

Json ErrorJson(Failure failure, std::string_view message, const Json& details) {
    const FailureKind& kind = KindOf(failure);
    Json error{{"code", kind.exit_status}, {"name", kind.name}, {"message", message}};
    error.update(details);
    return error;
}

Json RequestFailureJson(std::string_view action, int result_code) {
    const ResultDescription description = DescribeResult(result_code);
    return ErrorJson(Failure::RequestFailed, std::string(action) + " failed: " + ResultText(result_code) + ".",
                     {{"action", action}, {"result", {{"code", result_code}, {"name", description.name}}}});
}

int CommandOutput::ReportError(const Json& error) const {
    if (m_json) {
        PrintJson({{"error", error}});
    } else {
        std::cerr << "vrx4620ctl: " << error["message"].get<std::string>() << "\n";
    }
    return error["code"].get<int>();
}

int CommandOutput::ReportFailure(std::string_view action, int result_code) const {
    return ReportError(RequestFailureJson(action, result_code));
}

int CommandOutput::Report(Failure failure, std::string_view message, const Json& details) const {
    return ReportError(ErrorJson(failure, message, details));
}

int CommandOutput::ReportWrongUsage(std::string_view message, std::string_view usage) const {
    if (m_json) {
        return Report(Failure::WrongUsage, message);
    }
    std::cerr << "vrx4620ctl: " << message << "\n" << usage << "\n";
    return EXIT_WRONG_USAGE;
}

}  // namespace vrxctl
