// The computer's local time, the only place the tool asks the OS for it.
#pragma once

#include <chrono>
#include <string>

#include "text_parsing.h"

namespace vrxctl {

TimeOfDay LocalTimeOfDay();
// "2024-05-01 09:05:03.120", local time.
std::string LocalTimestamp(std::chrono::system_clock::time_point when);

}  // namespace vrxctl
