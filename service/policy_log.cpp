#include "policy_log.h"

#include <chrono>
#include <cstdio>

#include "local_clock.h"

namespace vrxd {

std::string SecondsText(std::chrono::duration<double> seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds.count());
    return text;
}

PolicyLog::PolicyLog(Sink sink) : m_sink(std::move(sink)) {}

void PolicyLog::Write(std::string_view text) const {
    std::string line = vrxctl::LocalTimestamp(std::chrono::system_clock::now());
    line += ' ';
    line += text;
    if (m_sink) {
        m_sink(line);
        return;
    }
    line += '\n';
    // One write per line, so lines of several threads never interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace vrxd
