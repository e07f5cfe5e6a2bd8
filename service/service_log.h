// The service's log: one line on standard error per event, decision or
// action, led by the local time, which the journal keeps.
#pragma once

namespace vrxd {

// printf-style; the line ends on its own.
[[gnu::format(printf, 1, 2)]] void LogLine(const char* format, ...);

}  // namespace vrxd
