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

int CommandOutput::ReportFailure(std::string_view action, int result_code) const {
    Json error = ResultJson(result_code);
    error["action"] = action;
    PrintError(error, std::string(action) + " failed: " + ResultText(result_code) + ".");
    return EXIT_FAILED;
}

int CommandOutput::ReportProblem(std::string_view message) const {
    PrintError({{"message", message}}, message);
    return EXIT_FAILED;
}

int CommandOutput::ReportWrongUsage(std::string_view message, std::string_view usage) const {
    std::cerr << "vrx4620ctl: " << message << "\n" << usage << "\n";
    if (m_json) {
        PrintJson({{"error", {{"name", "usage"}, {"message", message}}}});
    }
    return EXIT_WRONG_USAGE;
}

void CommandOutput::PrintError(Json error, std::string_view text) const {
    if (m_json) {
        PrintJson({{"error", std::move(error)}});
    } else {
        std::cerr << "vrx4620ctl: " << text << "\n";
    }
}

}  // namespace vrxctl
