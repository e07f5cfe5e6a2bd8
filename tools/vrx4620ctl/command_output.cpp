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
    std::string help = "Exit status: 0 success";
    for (const FailureKind& kind : FAILURE_KINDS) {
        help += ", " + std::to_string(kind.exit_status) + " " + std::string(kind.meaning);
    }
    return help + ".";
}

int CommandOutput::ReportFailure(std::string_view action, int result_code) const {
    const ResultDescription description = DescribeResult(result_code);
    return Report(Failure::RequestFailed, std::string(action) + " failed: " + ResultText(result_code) + ".",
                  {{"action", action}, {"result", {{"code", result_code}, {"name", description.name}}}});
}

int CommandOutput::Report(Failure failure, std::string_view message, const Json& details) const {
    const FailureKind& kind = KindOf(failure);
    if (m_json) {
        Json error{{"code", kind.exit_status}, {"name", kind.name}, {"message", message}};
        error.update(details);
        PrintJson({{"error", std::move(error)}});
    } else {
        std::cerr << "vrx4620ctl: " << message << "\n";
    }
    return kind.exit_status;
}

int CommandOutput::ReportWrongUsage(std::string_view message, std::string_view usage) const {
    if (m_json) {
        return Report(Failure::WrongUsage, message);
    }
    std::cerr << "vrx4620ctl: " << message << "\n" << usage << "\n";
    return EXIT_WRONG_USAGE;
}

}  // namespace vrxctl
