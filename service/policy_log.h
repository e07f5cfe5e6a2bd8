// Where the policy's parts write their lines: the service's log (LogLine), or
// in tests a sink of their own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <chrono>

namespace vrxd {

// "10 s", "0.5 s": a duration as the configuration gives it.
std::string SecondsText(std::chrono::duration<double> seconds);
// "DEV_ERR_TIMEOUT": a library result code's name, for a log line.
std::string ResultText(int result);

class PolicyLog {
public:
    using Sink = std::function<void(const std::string& line)>;

    // Without a sink, lines go to the service's log.
    explicit PolicyLog(Sink sink = {});

    // Writes "TIME text" as one line; safe from any thread.
    void Write(std::string_view text) const;

private:
    Sink m_sink;
};

}  // namespace vrxd
