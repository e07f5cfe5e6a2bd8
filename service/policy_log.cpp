#include "policy_log.h"

#include <chrono>
#include <cstdio>

#include "local_clock.h"
#include "result_codes.h"
#include "service_log.h"

namespace vrxd {

std::string SecondsText(std::chrono::duration<double> seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds.count());
    return text;
}

std::string ResultText(int result) { return vrxctl::DescribeResult(result).name; }

PolicyLog::PolicyLog(Sink sink) : m_sink(std::move(sink)) {}

void PolicyLog::Write(std::string_view text) const {
    if (!m_sink) {
        LogLine("%.*s", static_cast<int>(text.size()), text.data());
        return;
    }
    m_sink(vrxctl::LocalTimestamp(std::chrono::system_clock::now()) + " " + std::string(text));
}

}  // namespace vrxd
